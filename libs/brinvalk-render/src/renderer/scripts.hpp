#pragma once
// The scripts the renderer writes itself: service workers off, the
// performance collector and the DOM snapshot.
#include <string_view>

namespace brinvalk::render::scripts {

// Installed before the page's own scripts of every document: this browser
// has no service workers, as a browser without them (or a page outside a
// secure context) has none. A worker one page registered would answer the
// next pages' requests in the server's place.
inline constexpr std::string_view kNoServiceWorkers = R"JS((() => {
  try { delete Navigator.prototype.serviceWorker; } catch (e) {}
})())JS";

// Installed before the page's own scripts: a closed shadow root is out of
// every script's reach but its page's, yet the browser shows its content.
// Kept here for the snapshot, which asks window.__brinvalkShadowRoot.
inline constexpr std::string_view kClosedShadowRoots = R"JS((() => {
  const own = Object.getOwnPropertyDescriptor(Element.prototype, 'attachShadow');
  if (!own || typeof own.value !== 'function') return;
  const attach = own.value;
  const closed = new WeakMap();
  const wrapped = { attachShadow(init) {
    const root = attach.call(this, init);
    if (init && init.mode === 'closed') closed.set(this, root);
    return root;
  } }.attachShadow;
  Object.defineProperty(Element.prototype, 'attachShadow', { ...own, value: wrapped });
  Object.defineProperty(window, '__brinvalkShadowRoot', { value: (el) => el.shadowRoot || closed.get(el) || null });
})())JS";

// Installed before the page's own scripts: it observes the entries from the
// document's start (buffered ones included), and window.__brinvalkPerf()
// takes what is pending and gives the figures at once, without waiting for
// the observers' callbacks. window.__brinvalkAction(true) and (false) mark
// the start and end of an action script: the browser does not take its
// clicks for input, yet a visitor's own would end the largest paint and
// excuse the shifts of the next half second.
inline constexpr std::string_view kPerformanceCollector = R"JS((() => {
  const types = ['largest-contentful-paint', 'layout-shift', 'longtask', 'paint'];
  const seen = types.map(() => []);
  const actions = [];
  window.__brinvalkAction = (running) => {
    const now = performance.now();
    if (running) actions.push([now, Infinity]);
    else if (actions.length) actions[actions.length - 1][1] = now;
  };
  const afterAction = (t) => actions.some(([from, to]) => t >= from && t < to + 500);
  const observers = types.map((type, i) => {
    try {
      const po = new PerformanceObserver((l) => { seen[i].push(...l.getEntries()); });
      po.observe({ type, buffered: true });
      return po;
    } catch (e) { return null; }
  });
  window.__brinvalkPerf = () => {
    observers.forEach((po, i) => { if (po) seen[i].push(...po.takeRecords()); });
    const [lcps, shifts, longtasks, paints] = seen;
    const nav = performance.getEntriesByType('navigation')[0] || {};
    const ms = (v) => (typeof v === 'number' && isFinite(v) && v >= 0) ? Math.round(v) : null;
    // An event's end stays 0 until the event has run: a page still loading
    // has no load time, not one of 0 ms.
    const ended = (v) => (typeof v === 'number' && v > 0) ? ms(v) : null;
    const firstAction = actions.length ? actions[0][0] : Infinity;
    const painted = lcps.filter((e) => e.startTime < firstAction);
    const lcp = painted.length ? painted[painted.length - 1] : null;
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
      if (s.hadRecentInput || afterAction(s.startTime)) continue;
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
    // A value, not JSON text: the page may have replaced JSON.stringify.
    return { lcp_ms: lcp ? ms(lcp.startTime) : null, lcp_element: lcpElement,
      cls: Math.round(best * 1000) / 1000, tbt_ms: tbt === null ? null : ms(tbt), fcp_ms: ms(fcp),
      ttfb_ms: ms(nav.responseStart), dcl_ms: ended(nav.domContentLoadedEventEnd), load_ms: ended(nav.loadEventEnd) };
  };
})())JS";

// Called with {shadow, iframes}: with either flag set the document is copied
// into an inert one, shadow roots and readable frames written in as
// "brinvalk-shadow-root" and "brinvalk-iframe" elements.
inline constexpr std::string_view kSnapshot = R"JS(((flags) => {
  const d = document.doctype;
  let doctype = '';
  if (d) {
    doctype = '<!DOCTYPE ' + d.name;
    if (d.publicId) doctype += ' PUBLIC "' + d.publicId + '"';
    else if (d.systemId) doctype += ' SYSTEM';
    if (d.systemId) doctype += ' "' + d.systemId + '"';
    doctype += '>\n';
  }
  const root = document.documentElement;
  if (!root) return '';
  // Open and closed roots alike, in each frame's own window.
  const shadowOf = (n) => {
    const w = n.ownerDocument && n.ownerDocument.defaultView;
    const of = w && w.__brinvalkShadowRoot;
    return typeof of === 'function' ? of(n) : n.shadowRoot;
  };
  // Most pages have neither: their copy would be their own markup.
  const flattens = () => {
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
    for (let n = walk.currentNode; n; n = walk.nextNode()) {
      if (flags.shadow && shadowOf(n)) return true;
      if (flags.iframes && n.tagName === 'IFRAME') {
        try { if (n.contentDocument && n.contentDocument.body) return true; } catch (e) {}
      }
    }
    return false;
  };
  if (!flattens()) return doctype + root.outerHTML;
  const out = document.implementation.createHTMLDocument('');
  // A frame's relative URLs are relative to the frame's document: written
  // into the page they would point elsewhere, so they are made absolute.
  const urlAttributes = ['href', 'src', 'action', 'formaction', 'poster', 'data', 'cite', 'background'];
  const absolute = (value, base) => {
    try { return new URL(value, base).href; } catch (e) { return value; }
  };
  const rebase = (c, base) => {
    for (const name of urlAttributes) {
      const v = c.getAttribute(name);
      if (v !== null && v.trim() !== '') c.setAttribute(name, absolute(v.trim(), base));
    }
    const set = c.getAttribute('srcset');
    if (set !== null && set.trim() !== '')
      c.setAttribute('srcset', set.split(',').map((item) => {
        const parts = item.trim().split(/\s+/);
        if (parts[0]) parts[0] = absolute(parts[0], base);
        return parts.join(' ');
      }).join(', '));
  };
  const copy = (node, parent, depth, base) => {
    const deep = node.nodeType !== 1 || node.tagName === 'TEMPLATE';
    const c = out.importNode(node, deep);
    if (base && node.nodeType === 1) rebase(c, base);
    parent.appendChild(c);
    if (deep) return;
    for (const child of node.childNodes) copy(child, c, depth, base);
    const shadow = flags.shadow ? shadowOf(node) : null;
    if (shadow) {
      const holder = out.createElement('brinvalk-shadow-root');
      for (const child of shadow.childNodes) copy(child, holder, depth, base);
      c.appendChild(holder);
    }
    if (flags.iframes && node.tagName === 'IFRAME' && depth < 6) {
      let inner = null;
      try { inner = node.contentDocument; } catch (e) { inner = null; }
      if (inner && inner.body) {
        const holder = out.createElement('brinvalk-iframe');
        holder.setAttribute('data-src', node.getAttribute('src') || (inner.location && inner.location.href) || '');
        for (const child of inner.body.childNodes) copy(child, holder, depth + 1, inner.baseURI);
        parent.appendChild(holder);
      }
    }
  };
  const top = out.createElement('div');
  copy(root, top, 0, null);
  return doctype + top.firstChild.outerHTML;
}))JS";

}  // namespace brinvalk::render::scripts
