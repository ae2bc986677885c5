"""Counts the bot hits of a folder of access logs on its own, line by line, by the import's rules,
as a check of what `logs import` stores."""
import sys, os, gzip, re, json, datetime, collections
from urllib.parse import quote
# usage: count_logs.py DIR HOST OUT   (writes OUT/summary.json, OUT/hits.tsv, OUT/days.tsv)
HOST = sys.argv[2]; ORIGIN = f"http://{HOST}"; OUT = sys.argv[3]
TOK = [("gptbot","gptbot"),("oai_searchbot","oai-searchbot"),("chatgpt_user","chatgpt-user"),("claudebot","claudebot"),
 ("anthropic_ai","anthropic-ai"),("perplexitybot","perplexitybot"),("perplexity_user","perplexity-user"),("ccbot","ccbot"),
 ("bytespider","bytespider"),("amazonbot","amazonbot"),("meta_externalagent","meta-externalagent"),("duckassistbot","duckassistbot"),
 ("googlebot","googlebot"),("bingbot","bingbot"),("applebot","applebot"),("yandexbot","yandexbot")]
SEARCH = {"googlebot","bingbot","applebot","yandexbot"}
MON = {m:i+1 for i,m in enumerate("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split())}
def classify(ua):
    if ua is None: return None
    l = ua.lower()
    if "google-extended" in l or "applebot-extended" in l: return None
    for i, t in TOK:
        if t in l: return i
    return None
def tokens(line):
    out = []; i = 0; n = len(line)
    while i < n:
        c = line[i]
        if c in " \t": i += 1; continue
        if c == '"':
            j = i + 1
            while j < n and line[j] != '"':
                j += 2 if line[j] == '\\' else 1
            out.append(line[i+1:min(j, n)]); i = j + 1
        else:
            j = i
            while j < n and line[j] not in " \t": j += 1
            out.append(line[i:j]); i = j
    return out
TS = re.compile(r"^(\d{1,2})/([A-Za-z]{3})/(\d{4}):(\d{2}):(\d{2}):(\d{2}) ([+-])(\d{2})(\d{2})$")
def uint(s, bits):
    if not re.fullmatch(r"\+?\d+", s): return None
    v = int(s); return v if v < (1 << bits) else None
def req_path(r):
    w = r.split()
    if len(w) < 2 or w[0] == "-": return None
    return w[1] if w[1].startswith("/") or "://" in w[1] else None
def parse_combined(line):
    t = tokens(line)
    k = next((i for i, x in enumerate(t) if x.startswith("[")), None)
    if k not in (3, 4): return None
    host = t[0] if k == 4 else None
    if t[k].endswith("]"): ts = t[k].lstrip("[")[:-1]; r = k + 1
    else:
        if k + 1 >= len(t): return None
        ts = t[k].lstrip("[") + " " + t[k+1].rstrip("]"); r = k + 2
    m = TS.match(ts)
    if not m or m.group(2) not in MON: return None
    try:
        dt = datetime.datetime(int(m.group(3)), MON[m.group(2)], int(m.group(1)), int(m.group(4)), int(m.group(5)), int(m.group(6)), tzinfo=datetime.timezone.utc)
    except ValueError: return None
    off = (int(m.group(8)) * 60 + int(m.group(9))) * (1 if m.group(7) == "+" else -1)
    secs = int(dt.timestamp()) - off * 60
    if len(t) < r + 3: return None
    st = uint(t[r+1], 16)
    if st is None: return None
    b = 0 if t[r+2] == "-" else uint(t[r+2], 64)
    if b is None: return None
    ua = t[r+4] if len(t) > r + 4 else None
    if ua == "-": ua = None
    p = req_path(t[r])
    if p is None: return None
    if host in ("", "-"): host = None
    return p, host, ua, b, secs, st
def dec(s):
    if "%" not in s and "+" not in s: return s
    out = bytearray(); bs = s.encode("utf-8", "surrogateescape"); i = 0
    while i < len(bs):
        c = bs[i]
        if c == 43: out.append(32); i += 1
        elif c == 37 and i + 2 < len(bs) + 0 and re.fullmatch(rb"[0-9a-fA-F]{2}", bs[i+1:i+3]): out.append(int(bs[i+1:i+3], 16)); i += 3
        else: out.append(c); i += 1
    return out.decode("utf-8", "replace")
def parse_fields(rest):
    names = [x.lower() for x in rest.split()]
    pos = lambda n: names.index(n) if n in names else None
    f = dict(date=pos("date"), time=pos("time"), stem=pos("cs-uri-stem") if "cs-uri-stem" in names else pos("cs-uri"),
             status=pos("sc-status"), query=pos("cs-uri-query"), bytes=pos("sc-bytes") if "sc-bytes" in names else pos("cs-bytes"),
             ua=pos("cs(user-agent)"), host=next((pos(n) for n in ("x-host-header","cs-host","cs(host)") if n in names), None))
    if None in (f["date"], f["time"], f["stem"], f["status"]): return None
    return f
def parse_w3c(line, f):
    x = line.split()
    g = lambda k: x[f[k]] if f[k] is not None and f[k] < len(x) else None
    if any(g(k) is None for k in ("date","time","status","stem")): return None
    try: dt = datetime.datetime.strptime(g("date") + " " + g("time"), "%Y-%m-%d %H:%M:%S").replace(tzinfo=datetime.timezone.utc)
    except ValueError: return None
    st = uint(g("status"), 16)
    if st is None: return None
    p = g("stem"); q = g("query")
    if q not in (None, "-", ""): p = p + "?" + q
    b = uint(g("bytes"), 64) if g("bytes") is not None else None
    ua = g("ua"); ua = None if ua in (None, "-") else dec(ua)
    h = g("host"); h = None if h == "-" else h
    return p, h, ua, b or 0, int(dt.timestamp()), st
def norm(text):
    # http(s) only, lower-case host, fragment dropped, spaces and other bytes the URL parser escapes percent-encoded
    m = re.match(r"^(https?)://([^/?#]*)(.*)$", text)
    if not m: return None
    scheme, host, rest = m.groups()
    host = host.lower()
    if host.endswith(":80") and scheme == "http": host = host[:-3]
    if not host: return None
    rest = rest.split("#", 1)[0]
    if not rest.startswith("/"): rest = "/" + rest
    rest = quote(rest, safe="/?&=%:@!$'()*+,;~-._[]")
    # as the crawler writes escapes: unreserved characters decoded, the rest in capitals
    rest = re.sub(r"%([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)) if re.fullmatch(r"[A-Za-z0-9._~-]", chr(int(m.group(1), 16))) else "%" + m.group(1).upper(), rest)
    return f"{scheme}://{host}{rest}"
def url_of(p, h):
    if "://" in p: t = p
    elif not h: t = ORIGIN + p
    elif "://" in h: t = h.rstrip("/") + p
    else: t = "http://" + h + p
    return norm(t)
R = dict(lines_read=0, lines_parsed=0, lines_unreadable=0, bot_lines=0, other_host_lines=0, first=None, last=None, urls_capped=False)
hits = {}; days = collections.Counter()
def process(fmt, fields, line):
    R["lines_read"] += 1
    r = parse_w3c(line, fields) if fmt == "w3c" else parse_combined(line)
    u = url_of(r[0], r[1]) if r else None
    if not u: R["lines_unreadable"] += 1; return
    R["lines_parsed"] += 1
    p, h, ua, b, secs, st = r
    R["first"] = secs if R["first"] is None else min(R["first"], secs); R["last"] = secs if R["last"] is None else max(R["last"], secs)
    if not u.startswith(ORIGIN + "/"): R["other_host_lines"] += 1; return
    bot = classify(ua)
    if bot is None: return
    R["bot_lines"] += 1
    per = hits.get(u)
    if per is None:
        if len(hits) >= 100000: R["urls_capped"] = True; return
        per = hits[u] = {}
    a = per.setdefault(bot, dict(hits=0, first=secs, last=secs, s2xx=0, s3xx=0, s4xx=0, s5xx=0, bytes=0))
    a["hits"] += 1; a["first"] = min(a["first"], secs); a["last"] = max(a["last"], secs); a["bytes"] += b
    c = st // 100
    if 2 <= c <= 5: a[f"s{c}xx"] += 1
    days[(secs // 86400, bot)] += 1
files = sorted(os.path.join(sys.argv[1], f) for f in os.listdir(sys.argv[1]) if f.rsplit(".", 1)[-1].lower() in ("log", "txt", "gz"))
for fn in files:
    op = gzip.open if fn.endswith(".gz") else open
    fmt = None; fields = None
    with op(fn, "rb") as fh:
        for raw in fh:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if not line.strip(): continue
            if line.startswith("#"):
                if line.startswith("#Fields:"): fields = parse_fields(line[8:]); fmt = "w3c"
                continue
            if fmt is None: fmt = "combined"  # first lines of these files are good
            process(fmt, fields, line)
out = dict(R); out["hits_rows"] = sum(len(v) for v in hits.values()); out["days_rows"] = len(days)
search_urls = {u for u, per in hits.items() if any(b in SEARCH for b in per)}
out["bot_error"] = sum(1 for per in hits.values() for a in per.values() if a["s4xx"] + a["s5xx"] > 0)
per_bot = collections.defaultdict(lambda: collections.Counter())
for u, per in hits.items():
    for b, a in per.items():
        for k in ("hits","s2xx","s3xx","s4xx","s5xx","bytes"): per_bot[b][k] += a[k]
        per_bot[b]["urls"] += 1
out["per_bot"] = per_bot
json.dump(out, open(f"{OUT}/summary.json", "w"), indent=1, default=str)
with open(f"{OUT}/hits.tsv", "w") as f:
    for u in sorted(hits):
        for b in sorted(hits[u]):
            a = hits[u][b]; f.write(f"{u}\t{b}\t{a['hits']}\t{a['s2xx']}\t{a['s3xx']}\t{a['s4xx']}\t{a['s5xx']}\t{a['bytes']}\t{a['first']}\t{a['last']}\n")
with open(f"{OUT}/days.tsv", "w") as f:
    for (d, b), n in sorted(days.items()):
        f.write(f"{b}\t{datetime.date(1970, 1, 1) + datetime.timedelta(days=d)}\t{n}\n")
