// Pelwark browser UI. The service serves four files only, so this one script carries the code of all
// three pages: the shared pieces (style sheet, session token, API calls, messages), the EQ editor with
// its frequency-response curve, the overview page and the advanced page. The pages allow no inline
// script or style, which is why the style sheet is applied from here as well.
//
// The source is kept in parts by concern (service/web/script), joined at build time in the order
// that script/parts.cmake gives. This first part opens the closure that the whole script runs in;
// start-up.js, the last part, closes it.
(function () {
  'use strict';

