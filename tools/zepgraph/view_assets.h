// The markup, style and script of the page that "view" writes, built into the program from
// view_page.html, view_page.css and view_page.js.
#pragma once

namespace zepgraph {

extern const char* const kViewPageHtml;
extern const char* const kViewPageCss;
extern const char* const kViewPageJs;

}  // namespace zepgraph
