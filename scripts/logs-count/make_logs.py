"""Access logs of a make-site site: combined, common, virtual-host and W3C lines, plain and gzip,
with search, AI, fake and excluded bots, humans, redirects, errors, queries, escapes, IPv6 clients,
time zones and broken lines."""
import random, gzip, datetime, sys
random.seed(7)
# usage: make_logs.py DIR HOST PAGES UNIT   (UNIT: lines of one rotation; six files, 6 x UNIT lines in all)
D, HOST, N, M = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
BOTS = [
 "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
 "Googlebot-Image/1.0",
 "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
 "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.1; +https://openai.com/gptbot)",
 "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; ChatGPT-User/1.0; +https://openai.com/bot",
 "Mozilla/5.0 (compatible; ClaudeBot/1.0; +claudebot@anthropic.com)",
 "Anthropic-AI",
 "Mozilla/5.0 (compatible; PerplexityBot/1.0; Perplexity-User/1.0)",
 "CCBot/2.0 (https://commoncrawl.org/faq/)",
 "Mozilla/5.0 (Linux; Android 5.0) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36 (compatible; Bytespider; spider-feedback@bytedance.com)",
 "meta-externalagent/1.1 (+https://developers.facebook.com/docs/sharing/webmasters/crawler)",
 "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/13.1.1 Safari/605.1.15 (Applebot/0.1)",
 "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)",
 "Mozilla/5.0 (compatible; Applebot-Extended/0.1)",
 "Google-Extended",
 "Mozilla/5.0 (compatible; Claude-User/1.0)",
 "DuckAssistBot/1.2",
 "Amazonbot/0.1",
 "OAI-SearchBot/1.0",
]
HUMANS = ["Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0",
          "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148",
          "curl/8.5.0", "-", "python-requests/2.31", "Mozilla/5.0 (compatible; SomeFakeBot/1.0; googlebot-lookalike)"]
IPS = ["66.249.66.1", "40.77.167.5", "2001:db8::1", "2a03:2880:f003:c07:face:b00c::2", "10.0.0.7", "::1"]
BASE = datetime.datetime(2026, 12, 1, 0, 0, 0, tzinfo=datetime.timezone.utc)
ZONES = [datetime.timezone.utc, datetime.timezone(datetime.timedelta(hours=5, minutes=30)),
         datetime.timezone(datetime.timedelta(hours=-7)), datetime.timezone(datetime.timedelta(hours=-2))]
MON = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
def path():
    r = random.random()
    if r < 0.80:
        i = int(random.paretovariate(1.2)) % N if random.random() < 0.5 else random.randrange(N)
        p = f"/s{i//1000}/p{i}.html"
    elif r < 0.85:
        i = N + random.randrange(max(N // 40, 1)); p = f"/s{i//1000}/p{i}.html"   # not on the site
    elif r < 0.88: p = random.choice(["/", "/index.html", "/robots.txt", "/old-page", "/s0/"])
    elif r < 0.93:
        i = random.randrange(N); p = f"/s{i//1000}/p{i}.html?utm_source=x&id={random.randrange(50)}"
    elif r < 0.96:
        i = random.randrange(200); p = random.choice([f"/s0/p{i}.html#top", f"/s0/caf%C3%A9-{i}", f"/s0/%7Euser{i}", f"/s0/a%2fb{i}", f"/s0/sp ace{i}"])
    else:
        p = f"http://{HOST}/s0/p{random.randrange(1000)}.html"   # absolute-form target
    return p
def ua():
    return random.choice(BOTS) if random.random() < 0.6 else random.choice(HUMANS)
def status(p):
    if p.startswith("/s0/p2"): return random.choice([200, 200, 304, 500])
    r = random.random()
    return 200 if r < .85 else 301 if r < .9 else 404 if r < .96 else 304 if r < .98 else 503 if r < .995 else random.choice([101, 600, 999])
def when():
    return BASE + datetime.timedelta(seconds=random.randrange(10 * 86400))
def clf_time(t):
    z = random.choice(ZONES); l = t.astimezone(z)
    off = z.utcoffset(None); m = int(off.total_seconds() // 60); sign = "+" if m >= 0 else "-"; m = abs(m)
    return f"{l.day:02d}/{MON[l.month-1]}/{l.year}:{l.hour:02d}:{l.minute:02d}:{l.second:02d} {sign}{m//60:02d}{m%60:02d}"
def broken():
    return random.choice(["garbage line here", '1.2.3.4 - - [31/Foo/2026:00:00:00 +0000] "GET / HTTP/1.1" 200 1',
                          '1.2.3.4 - - [01/Dec/2026:00:00:00 +0000] "GET / HTTP/1.1" 200 notanumber "-" "x"',
                          '1.2.3.4 - - [01/Dec/2026:00:00:00 +0000] "-" 400 0 "-" "-"',
                          '1.2.3.4 - - [01/Dec/2026:00:00:00 +0000] "GET /trunc', '\x00\xff\xfe binary'])
def combined_line(vhost=False, common=False):
    if random.random() < 0.01: return broken()
    p = path(); s = status(p); b = random.choice(["-", str(random.randrange(100000))])
    pre = ""
    if vhost: pre = random.choice([HOST, HOST, HOST, "other.example.org", "-"]) + " "
    req = f'"{random.choice(["GET","GET","HEAD","POST"])} {p} HTTP/1.1"'
    line = f'{pre}{random.choice(IPS)} - - [{clf_time(when())}] {req} {s} {b}'
    if not common: line += f' "-" "{ua()}"'
    return line
def write(name, n, fn, gz=False, header=None):
    f = gzip.open(name, "wt", compresslevel=1, encoding="utf-8", errors="surrogateescape") if gz else open(name, "w", encoding="utf-8", errors="surrogateescape")
    if header: f.write(header)
    for _ in range(n): f.write(fn() + "\n")
    f.close()
W3C_H = "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n#Date: 2026-12-01 00:00:00\n#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) cs-host sc-status sc-substatus sc-win32-status sc-bytes time-taken\n"
def w3c_line():
    if random.random() < 0.01: return random.choice(["2026-12-01 garbage", "not even close"])
    p = path(); q = "-"
    if p.startswith("/") and "?" in p: p, q = p.split("?", 1)
    if p.startswith("http"): p = p  # absolute stem
    p = p.replace(" ", "+")
    t = when()
    u = ua().replace(" ", "+")
    h = random.choice([HOST, HOST, "-", "other.example.org"])
    return f"{t:%Y-%m-%d} {t:%H:%M:%S} 10.0.0.1 GET {p} {q} 80 - {random.choice(IPS)} {u} {h} {status(p)} 0 0 {random.choice(['-', str(random.randrange(90000))])} 15"
d = D.rstrip('/') + '/'
write(d+"access.log", 2*M, combined_line)
write(d+"access-1.log", M, combined_line)                    # a rotation
write(d+"access.log.2.gz", M, combined_line, gz=True)
write(d+"access.log.3.gz", M//2, lambda: combined_line(vhost=True), gz=True)
write(d+"common.txt", M//2, lambda: combined_line(common=True))
write(d+"u_ex261201.log", M, w3c_line, header=W3C_H)
