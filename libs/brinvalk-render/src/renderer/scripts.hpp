#pragma once
// The scripts the renderer writes itself: the performance collector and the
// DOM snapshot.
#include <string_view>

namespace brinvalk::render::scripts {

// Installed before the page's own scripts; collect() gives a JSON text.
inline constexpr std::string_view kPerformanceCollector = R"JS((async () => {
  const observe = (type) => new Promise((resolve) => {
    try {
      const list = [];
      const po = new PerformanceObserver((l) => { list.push(...l.getEntries()); });
      po.observe({ type, buffered: true });
      setTimeout(() => { list.push(...po.takeRecords()); po.disconnect(); resolve(list); }, 100);
    } catch (e) { resolve([]); }
  });
  const [lcps, shifts, longtasks, paints] = await Promise.all(
    ['largest-contentful-paint', 'layout-shift', 'longtask', 'paint'].map(observe));
  const nav = performance.getEntriesByType('navigation')[0] || {};
  const ms = (v) => (typeof v === 'number' && isFinite(v) && v >= 0) ? Math.round(v) : null;
  const lcp = lcps.length ? lcps[lcps.length - 1] : null;
  let lcpElement = null;
  if (lcp && lcp.element) {
    const el = lcp.element;
    lcpElement = el.tagName.toLowerCase();
    if (el.id) lcpElement += '#' + el.id;
    const cls = el.getAttribute('class');
    if (cls && cls.trim()) lcpElement += '.' + cls.trim().split(/\s+/).slice(0, 2).join('.');
  } else if (lcp && lcp.url) { lcpElement = lcp.url; }
  let best = 0, sum = 0, first = 0, prev = 0, open = false;
  for (const s of shifts) {
    if (s.hadRecentInput) continue;
    if (open && s.startTime - prev < 1000 && s.startTime - first < 5000) { sum += s.value; }
    else { sum = s.value; first = s.startTime; open = true; }
    prev = s.startTime;
    best = Math.max(best, sum);
  }
  const fcpEntry = paints.find((p) => p.name === 'first-contentful-paint');
  const fcp = fcpEntry ? fcpEntry.startTime : null;
  let tbt = null;
  if (fcp !== null) {
    tbt = 0;
    for (const t of longtasks) if (t.startTime + t.duration > fcp) tbt += Math.max(0, t.duration - 50);
  }
  return JSON.stringify({ lcp_ms: lcp ? ms(lcp.startTime) : null, lcp_element: lcpElement,
    cls: Math.round(best * 1000) / 1000, tbt_ms: tbt === null ? null : ms(tbt), fcp_ms: ms(fcp),
    ttfb_ms: ms(nav.responseStart), dcl_ms: ms(nav.domContentLoadedEventEnd), load_ms: ms(nav.loadEventEnd) });
})())JS";

inline constexpr std::string_view kSnapshot = R"JS((() => {
  const d = document.doctype;
  let doctype = '';
  if (d) {
    doctype = '<!DOCTYPE ' + d.name;
    if (d.publicId) doctype += ' PUBLIC "' + d.publicId + '"';
    else if (d.systemId) doctype += ' SYSTEM';
    if (d.systemId) doctype += ' "' + d.systemId + '"';
    doctype += '>\n';
  }
  if (!document.documentElement) return '';
  return doctype + document.documentElement.outerHTML;
})())JS";

}  // namespace brinvalk::render::scripts
