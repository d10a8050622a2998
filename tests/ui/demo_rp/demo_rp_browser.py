#!/usr/bin/env python3
"""Drives headless Chromium through the demo relying party's pages for the end-to-end test.

Started by demo_rp_browser_test with the party's origin, the loopback port that stands for it,
the server certificate (PEM) Chromium is to trust and a folder for screenshots and its profile.
It reads one command a line on stdin and answers one JSON line on stdout:

  enroll LABEL      opens /enroll, shows the circle for LABEL -> {"screenshot": PATH}
  signin            opens /signin, shows a sign-in circle -> {"screenshot": PATH, "matchCode": "NN"}
  result            waits for the sign-in page's ending -> {"state", "heading", "text", "focused"}
  audit             accessibility checks of the page shown -> {"problems": [...]}
  quit              closes Chromium

Every failure answers {"error": TEXT}.
"""
import base64
import hashlib
import json
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import WebDriverWait

WAIT_SECONDS = 90  # a page under a sanitizer build's server answers slowly

# Contrast and labels, computed in the page (WCAG 2 relative luminance).
AUDIT_SCRIPT = r"""
function lum(c) {
  const m = c.match(/rgba?\(([^)]+)\)/); if (!m) return null;
  const p = m[1].split(',').map(Number);
  if (p.length > 3 && p[3] === 0) return null;
  const ch = p.slice(0, 3).map(v => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); });
  return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
}
function background(el) {
  for (let e = el; e; e = e.parentElement) {
    const l = lum(getComputedStyle(e).backgroundColor); if (l !== null) return l;
  }
  return 1;
}
const problems = [];
for (const el of document.querySelectorAll('h1,h2,p,label,a,button,strong,figcaption,li,input')) {
  if (!el.offsetParent || !el.textContent.trim() && el.tagName !== 'INPUT') continue;
  const fg = lum(getComputedStyle(el).color), bg = background(el);
  const ratio = (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
  if (ratio < 4.5) problems.push('contrast ' + ratio.toFixed(2) + ' of ' + el.tagName + ' ' + el.textContent.trim().slice(0, 30));
}
for (const input of document.querySelectorAll('input')) {
  if (!input.labels || input.labels.length === 0) problems.push('input without label: ' + input.id);
}
for (const img of document.querySelectorAll('img')) {
  if (img.offsetParent && !img.alt) problems.push('image without text: ' + img.id);
}
if (!document.documentElement.lang) problems.push('page without language');
if (!document.querySelector('main')) problems.push('page without main');
return problems;
"""


def spki_hash(pem_path):
    with open(pem_path, "rb") as f:
        certificate = x509.load_pem_x509_certificate(f.read())
    der = certificate.public_key().public_bytes(
        serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def start_browser(origin_host, port, certificate, folder, chromium, chromedriver):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in [
        "--headless=new",
        "--disable-gpu",
        "--disable-dev-shm-usage",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--window-size=720,1100",
        # The circle's 640-pixel raster shows at 320 CSS pixels: at a ratio of 2 the screenshot
        # holds it pixel for pixel, as a phone's camera would see a sharp screen.
        "--force-device-scale-factor=2",
        "--user-data-dir=" + os.path.join(folder, "profile"),
        # The party's host name leads to the loopback server, which presents a certificate of
        # the test's own authority; only that one key is trusted besides the system's store.
        "--host-resolver-rules=MAP %s 127.0.0.1:%d, EXCLUDE localhost" % (origin_host, port),
        "--ignore-certificate-errors-spki-list=" + spki_hash(certificate),
    ]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service(executable_path=chromedriver, log_path=os.path.join(folder, "chromedriver.log"))
    return webdriver.Chrome(service=service, options=options)


def main():
    origin, port, certificate, folder, chromium, chromedriver = sys.argv[1:7]
    origin_host = origin.split("://", 1)[1].strip("/")
    browser = start_browser(origin_host, int(port), certificate, folder, chromium, chromedriver)
    wait = WebDriverWait(browser, WAIT_SECONDS)
    shots = 0

    def screenshot():
        nonlocal shots
        shots += 1
        path = os.path.join(folder, "page-%d.png" % shots)
        browser.save_screenshot(path)
        return path

    def circle_shown(image_id):
        wait.until(lambda b: b.execute_script(
            "const i = document.getElementById(arguments[0]);"
            "return i.offsetParent !== null && i.complete && i.naturalWidth > 0;", image_id))

    def answer(document):
        sys.stdout.write(json.dumps(document) + "\n")
        sys.stdout.flush()

    answer({"ready": True})
    for line in sys.stdin:
        words = line.strip().split(" ", 1)
        command = words[0]
        try:
            if command == "enroll":
                browser.get(origin + "/enroll")
                field = wait.until(ec.element_to_be_clickable((By.ID, "label")))
                field.send_keys(words[1])
                browser.find_element(By.ID, "enroll-button").click()
                circle_shown("enroll-circle")
                answer({"screenshot": screenshot(),
                        "caption": browser.find_element(By.ID, "enroll-caption").text})
            elif command == "signin":
                browser.get(origin + "/signin")
                wait.until(ec.element_to_be_clickable((By.ID, "signin-button"))).click()
                circle_shown("signin-circle")
                answer({"screenshot": screenshot(),
                        "matchCode": browser.find_element(By.ID, "match-code").text})
            elif command == "result":
                result = wait.until(ec.visibility_of_element_located((By.ID, "signin-result")))
                answer({"state": result.get_attribute("data-state"),
                        "heading": browser.find_element(By.ID, "result-heading").text,
                        "text": browser.find_element(By.ID, "result-text").text,
                        "focused": browser.switch_to.active_element.get_attribute("id")})
            elif command == "audit":
                answer({"problems": browser.execute_script(AUDIT_SCRIPT)})
            elif command == "quit":
                break
            else:
                answer({"error": "unknown command " + command})
        except Exception as error:  # the test shows what went wrong
            answer({"error": "%s: %s" % (type(error).__name__, error)})
    browser.quit()


if __name__ == "__main__":
    main()
