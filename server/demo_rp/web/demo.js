// The demo page: asks its server for circles and follows a sign-in until it ends.
"use strict";

async function postJson(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "application/json" },
    body: JSON.stringify(body),
  });
  let answer = {};
  try {
    answer = await response.json();
  } catch (e) {
    answer = {};
  }
  if (!response.ok) {
    throw new Error(answer.message || "The server refused the request. Try again.");
  }
  return answer;
}

function say(element, text, isError) {
  element.textContent = text;
  element.classList.toggle("error", Boolean(isError));
}

function setUpEnroll() {
  const form = document.getElementById("enroll-form");
  const input = document.getElementById("label");
  const button = document.getElementById("enroll-button");
  const status = document.getElementById("enroll-status");
  const figure = document.getElementById("enroll-figure");
  const image = document.getElementById("enroll-circle");
  const caption = document.getElementById("enroll-caption");
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const label = input.value.trim();
    if (!label) {
      input.setAttribute("aria-invalid", "true");
      say(status, "Type an account name first.", true);
      input.focus();
      return;
    }
    input.removeAttribute("aria-invalid");
    button.disabled = true;
    say(status, "Making the enrollment circle…", false);
    try {
      const answer = await postJson("/api/demo/enrollments", { label });
      image.src = answer.circle;
      image.alt = "Enrollment circle for " + answer.label + " at " + answer.issuer;
      caption.textContent =
        answer.issuer + " · " + answer.label + ". Valid for ten minutes; scan it once.";
      figure.hidden = false;
      say(status, "Scan this circle with Corvane to add " + answer.label + ".", false);
    } catch (error) {
      input.setAttribute("aria-invalid", "true");
      say(status, error.message, true);
      input.focus();
    } finally {
      button.disabled = false;
    }
  });
}

const endings = {
  approved: ["Signed in", (answer) => "You are signed in as " + answer.label + "."],
  rejected: ["Sign-in rejected", () => "The sign-in was rejected in Corvane."],
  refused: ["Sign-in refused", () => "This site could not verify the approval from Corvane."],
  expired: ["Sign-in circle expired", () => "Show a new circle to try again."],
};

function setUpSignIn() {
  const button = document.getElementById("signin-button");
  const status = document.getElementById("signin-status");
  const request = document.getElementById("signin-request");
  const image = document.getElementById("signin-circle");
  const code = document.getElementById("match-code");
  const result = document.getElementById("signin-result");
  let current = 0;

  async function follow(answer, round) {
    const url =
      "/api/demo/sign-ins/" + answer.channelId + "?watch=" + encodeURIComponent(answer.watch);
    while (round === current) {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      let state;
      try {
        const response = await fetch(url, { headers: { Accept: "application/json" } });
        state = await response.json();
      } catch (e) {
        continue;  // offline for a moment: ask again
      }
      if (round !== current || state.state === "waiting") {
        continue;
      }
      const [title, text] = endings[state.state] || endings.expired;
      request.hidden = true;
      document.getElementById("result-heading").textContent = title;
      document.getElementById("result-text").textContent = text(state);
      result.className = "result " + (state.state === "approved" ? "approved" : "ended");
      result.dataset.state = state.state;
      result.hidden = false;
      say(status, "", false);
      button.disabled = false;
      button.textContent = "Show a new sign-in circle";
      result.focus();
      return;
    }
  }

  button.addEventListener("click", async () => {
    const round = ++current;
    button.disabled = true;
    result.hidden = true;
    say(status, "Making the sign-in circle…", false);
    try {
      const answer = await postJson("/api/demo/sign-ins", {});
      image.src = answer.circle;
      code.textContent = answer.matchCode;
      request.hidden = false;
      say(status, "Waiting for Corvane. Match code " + answer.matchCode + ".", false);
      follow(answer, round);
    } catch (error) {
      say(status, error.message, true);
      button.disabled = false;
    }
  });
}

document.addEventListener("DOMContentLoaded", () => {
  if (document.body.dataset.page === "enroll") {
    setUpEnroll();
  } else if (document.body.dataset.page === "signin") {
    setUpSignIn();
  }
});
