# The parts of pelwark-eq.js, the one script the service serves, in the order they are joined.
# opening.js opens the closure that the whole script runs in and start-up.js, the last part,
# closes it; every part between them is plain code that parses on its own. A new part goes into
# this list, at the place its code takes in the script.
set(PELWARK_WEB_SCRIPT_PARTS
  opening.js            # what the script is; the closure opens
  style-sheet.js
  api-calls.js          # the session token and the calls to the service
  dom-helpers.js
  messages.js
  service-link.js       # session problems, the service gone, polling, reading before a change
  footstep-sending.js
  eq-math.js
  eq-document-checks.js
  preset-names.js
  eq-editor.js
  overview-checks.js    # the Overview's words and checklist lines
  overview-states.js    # the Overview's table of states
  overview-page.js
  settings-follower.js  # the Advanced page's editors follow the effect's settings
  algorithm-card.js
  eq-card.js
  preset-card.js
  captures.js           # the capture card and what it says of the recorder
  diagnostics.js
  advanced-page.js      # the Advanced page's cards together
  start-up.js)          # the pages start; the closure closes
