  // ---------------------------------------------------------------------------------------------
  // Style sheet (a constructed sheet is allowed where inline <style> may not be)

  const CSS = `
:root { color-scheme: dark; --bg: #0e1116; --card: #161b22; --card2: #1c232c; --line: #2a333f;
  --text: #e6edf3; --muted: #8b98a5; --accent: #3ddc97; --accent-ink: #06281a; --warn: #f5b942;
  --bad: #ff6b6b; --info: #58a6ff; }
* { box-sizing: border-box; }
[hidden] { display: none !important; }
html, body { margin: 0; background: var(--bg); color: var(--text);
  font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }
a { color: var(--info); }
header.top { display: flex; align-items: center; flex-wrap: wrap; gap: 8px 18px; padding: 10px 22px;
  background: #0a0d11; border-bottom: 1px solid var(--line); position: sticky; top: 0; z-index: 5; }
.brand { font-weight: 700; font-size: 19px; letter-spacing: .5px; }
.brand b { color: var(--accent); }
nav { display: flex; gap: 4px; flex: 1; }
nav a { color: var(--muted); text-decoration: none; padding: 6px 12px; border-radius: 6px; }
nav a:hover { color: var(--text); background: var(--card); }
nav a[aria-current=page] { color: var(--text); background: var(--card2); }
.pill { font-size: 13px; padding: 3px 10px; border-radius: 999px; border: 1px solid var(--line);
  color: var(--muted); white-space: nowrap; margin-left: auto; }
.pill.good { color: var(--accent); border-color: #1f5f44; }
.pill.bad { color: var(--bad); border-color: #6b2a2a; }
.pill.warn { color: var(--warn); border-color: #6b5420; }
main { max-width: 1180px; margin: 0 auto; padding: 18px 22px 40px; }
footer { color: var(--muted); font-size: 12px; text-align: center; padding: 16px; }
h1 { font-size: 22px; margin: 4px 0 14px; }
h2 { font-size: 16px; margin: 0 0 10px; letter-spacing: .2px; }
h3 { font-size: 14px; margin: 14px 0 6px; color: var(--muted); font-weight: 600; }
.eq-top h3 { margin-top: 0; }
button.small { padding: 1px 9px; }
p { margin: 6px 0; }
.grid { display: grid; gap: 16px; grid-template-columns: repeat(auto-fit, minmax(min(330px, 100%), 1fr)); }
.card { background: var(--card); border: 1px solid var(--line); border-radius: 10px; padding: 16px 18px;
  min-width: 0; }
.grid.two { grid-template-columns: repeat(auto-fit, minmax(min(440px, 100%), 1fr)); }
.grid.pair { grid-template-columns: repeat(auto-fit, minmax(min(400px, 100%), 1fr)); }
.stack { display: grid; gap: 16px; align-content: start; min-width: 0; }
.banner { border-color: #6b2a2a; margin-bottom: 16px; }
.field { display: grid; gap: 4px; margin: 8px 0; }
.field > label { color: var(--muted); }
.field > select { width: 100%; }
.card.wide { grid-column: 1 / -1; }
.hint { color: var(--muted); font-size: 13px; }
.row { display: flex; align-items: center; gap: 10px; flex-wrap: wrap; margin: 8px 0; }
.row > label { min-width: 7.5em; color: var(--muted); }
.row > label.inline { min-width: 0; }
.row > select { flex: 1 1 12em; min-width: 0; }
.spacer { flex: 1; }
button, select, input { font: inherit; color: var(--text); }
button { background: var(--card2); border: 1px solid var(--line); border-radius: 7px; padding: 6px 14px;
  cursor: pointer; }
button:hover:not(:disabled) { border-color: var(--muted); }
button.primary { background: var(--accent); color: var(--accent-ink); border-color: var(--accent);
  font-weight: 600; }
button.danger { color: var(--bad); }
button:disabled { opacity: .5; cursor: default; }
button.primary:disabled { background: var(--card2); color: var(--muted); border-color: var(--line); }
select, input[type=number], input[type=text] { background: #0d1117; border: 1px solid var(--line);
  border-radius: 6px; padding: 5px 8px; }
select { max-width: 100%; }
input[type=number] { width: 7em; }
input[type=range] { flex: 1; min-width: 160px; accent-color: var(--accent); }
input[type=checkbox] { accent-color: var(--accent); width: 17px; height: 17px; }
input:invalid { border-color: var(--bad); }
select:disabled, input[type=number]:disabled, input[type=text]:disabled { opacity: .5; }
output, .value { font-variant-numeric: tabular-nums; min-width: 4.5em; }
.switch { display: inline-flex; align-items: center; gap: 10px; cursor: pointer; user-select: none; }
.switch input { appearance: none; width: 46px; height: 26px; border-radius: 13px; background: #3a4350;
  position: relative; margin: 0; cursor: pointer; transition: background .15s; }
.switch input::after { content: ""; position: absolute; top: 3px; left: 3px; width: 20px; height: 20px;
  border-radius: 50%; background: #e6edf3; transition: left .15s; }
.switch input:checked { background: var(--accent); }
.switch input:checked::after { left: 23px; }
.switch input:disabled { opacity: .5; }
.hero { display: flex; align-items: center; gap: 18px; flex-wrap: wrap; }
.hero .big { font-size: 26px; font-weight: 700; margin: 0; }
.hero-actions { display: flex; gap: 10px; flex-wrap: wrap; margin: 8px 0 0; }
.switch.held { opacity: .6; }
/* The last state read, shown while the status cannot be read (the overview's headline says so): marked
   "Last known" with its time, in plain grey that stays readable, its cards outlined dashed. */
body[data-stale="1"][data-page=overview] main .card > :not(.hero, .last-known, h2, h3),
body[data-stale="1"][data-page=overview] main .card > :not(.hero, .last-known, h2, h3) :not(button),
body[data-stale="1"] main .hero .switch,
body[data-stale="1"] :is(#diag-groups, #diag-raw, #capture-ready, #capture-state, #capture-advice),
body[data-stale="1"] :is(#diag-groups, #capture-advice) *,
body[data-stale="1"] .checks li::before { color: var(--muted); }
body[data-stale="1"][data-page=overview] main .card, body[data-stale="1"] :is(#diag-groups section, #diag-raw) {
  border: 1px dashed var(--muted); }
.last-known { color: var(--warn); font-size: 13px; font-weight: 600; margin: 0 0 8px; }
.state-on { color: var(--accent); } .state-off { color: var(--muted); }
.state-bad { color: var(--bad); } .state-warn { color: var(--warn); }
dl.kv { display: grid; grid-template-columns: max-content 1fr; gap: 4px 14px; margin: 6px 0; }
dl.kv dt { color: var(--muted); } dl.kv dd { margin: 0; overflow-wrap: anywhere; }
.checks { list-style: none; padding: 0; margin: 8px 0; }
.checks li { padding: 3px 0 3px 26px; position: relative; }
.checks li::before { position: absolute; left: 0; width: 18px; text-align: center; font-weight: 700; }
.checks li.ok::before { content: "\\2713"; color: var(--accent); }
.checks li.no::before { content: "\\2715"; color: var(--bad); }
.checks li.maybe::before { content: "!"; color: var(--warn); }
.checks li.waiting { color: var(--muted); } .checks li.waiting::before { content: "\\2026"; color: var(--muted); }
.meter { height: 8px; background: #0d1117; border-radius: 4px; overflow: hidden; flex: 1; min-width: 120px; }
.meter > div { height: 100%; width: 0; background: linear-gradient(90deg, var(--accent), var(--warn) 80%, var(--bad)); }
.tags { display: flex; gap: 6px; flex-wrap: wrap; }
.tag { background: var(--card2); border: 1px solid var(--line); border-radius: 5px; padding: 1px 8px;
  font-size: 13px; }
.result { background: #0d1117; border: 1px solid var(--line); border-radius: 7px; padding: 8px 12px;
  margin-top: 10px; font-size: 14px; }
.result:empty { display: none; }
#messages { display: flex; flex-direction: column; gap: 8px; margin: 8px 0; }
#messages:empty { display: none; }
body > #messages { max-width: 1180px; margin: 12px auto 0; padding: 0 22px; }
.msg { display: flex; gap: 10px; align-items: flex-start; padding: 8px 12px; border-radius: 8px;
  border: 1px solid; background: var(--card2); }
.msg span { flex: 1; overflow-wrap: anywhere; }
.msg.error { border-color: var(--bad); } .msg.error span::before { content: "Error: "; color: var(--bad); font-weight: 600; }
.msg.ok { border-color: var(--accent); }
.msg button { padding: 0 8px; border: none; background: none; color: var(--muted); }
.eq-canvas { width: 100%; height: 300px; display: block; background: #0b0f14; border: 1px solid var(--line);
  border-radius: 8px; touch-action: none; cursor: crosshair; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 4px 8px; border-bottom: 1px solid var(--line); vertical-align: middle; }
th { color: var(--muted); font-weight: 600; font-size: 13px; }
table.bands input[type=number] { width: 8em; }
table.bands tr.off td:not(.index) { opacity: .55; }
table.bands tr.selected td { background: #1d2a24; }
table.bands td.index { color: var(--muted); width: 2.5em; cursor: pointer; }
.table-scroll { overflow-x: auto; }
.diag-groups { display: grid; gap: 14px; grid-template-columns: repeat(auto-fit, minmax(min(340px, 100%), 1fr)); }
.diag-groups section { background: var(--card2); border-radius: 8px; padding: 10px 12px; }
.diag-groups section.all { grid-column: 1 / -1; }
.diag-list { display: grid; gap: 0 18px; grid-template-columns: repeat(auto-fill, minmax(min(330px, 100%), 1fr)); }
.diag-list div { display: flex; flex-wrap: wrap; justify-content: space-between; gap: 0 12px; padding: 2px 0;
  font-size: 13px; border-bottom: 1px solid var(--line); font-variant-numeric: tabular-nums; }
.diag-list .name { color: var(--muted); font-family: ui-monospace, monospace; min-width: 0; }
.diag-list .val { text-align: right; margin-left: auto; min-width: 0; }
.eq-top { display: grid; gap: 16px; grid-template-columns: minmax(0, 1fr) 270px; }
@media (max-width: 800px) { .eq-top { grid-template-columns: 1fr; } }
@media (max-width: 520px) {
  header.top { padding: 8px 12px; gap: 6px 10px; }
  nav a { padding: 6px 8px; }
  main { padding: 14px 12px 32px; }
  body > #messages { padding: 0 12px; }
  .card { padding: 14px; }
  .row > label { min-width: 0; }
  .hero > .spacer { flex-basis: 100%; }  /* the headline's own line, whatever its length: no jump on the first status */
  /* The Algorithm card's sliders and Stereo link alike: the label on its own line, the control under
     it with its value on one line (the list then as wide as the card, so that each choice shows whole). */
  .row:has(> :is(#output-trim, #mask-alpha, #limiter-ceiling, #stereo-link)) > label { flex-basis: 100%; }
  table.bands { table-layout: fixed; }
  table.bands th, table.bands td { padding: 3px 2px; }
  table.bands th { font-size: 11px; }  /* "Frequency" fits its column without a mid-word break */
  table.bands th:nth-child(1) { width: 22px; }
  table.bands th:nth-child(2) { width: 29%; }
  table.bands select, table.bands input[type=number] { width: 100%; min-width: 0; padding: 4px 3px; }
  table.bands input[type=number] { appearance: textfield; }
  table.bands input::-webkit-inner-spin-button { appearance: none; margin: 0; }
}
.preset-list { width: 100%; height: 200px; }
.preset-list option { white-space: normal; overflow-wrap: anywhere; }
#preset-name { width: 100%; }
pre.raw { background: #0b0f14; border: 1px solid var(--line); border-radius: 8px; padding: 10px; max-height: 420px;
  overflow: auto; font-size: 12px; }
.dirty { color: var(--warn); font-size: 13px; }
.help h2 { margin-top: 22px; } .help li { margin: 4px 0; }
kbd, code { background: var(--card2); border: 1px solid var(--line); border-radius: 4px; padding: 0 5px;
  font-family: ui-monospace, monospace; font-size: 13px; }
`;

  function applyStyleSheet() {
    try {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(CSS);
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    } catch (e) {
      // A browser without constructed sheets shows the pages unstyled but usable.
    }
  }

