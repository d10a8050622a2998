#pragma once

class QLayout;
class QScrollArea;

namespace norrin {

// The widest a page's column of cards grows; on wider windows the column stays centred, so a
// code never ends far from its copy button.
inline constexpr int kMaxContentWidth = 760;

// The side margin that keeps a column of at most `kMaxContentWidth` centred in `width`, never
// below `minimum`.
int centredSideMargin(int width, int minimum);

// Keeps the column laid out by `column` (the widget inside `scroll`) centred and at most
// `kMaxContentWidth` wide as the scroll area's viewport changes size. The top and bottom margins
// stay as they are; the side margins never go below `minimumSide`.
void keepContentWidth(QScrollArea* scroll, QLayout* column, int minimumSide);

}  // namespace norrin
