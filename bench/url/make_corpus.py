#!/usr/bin/env python3
"""Writes the benchmark corpus: one case a line, "input" or "input<TAB>base".

A fixed seed keeps the corpus the same from run to run. The mix imitates what a browser
shell sees: web URLs with paths, queries and fragments, internationalized hosts, IPv4 and
IPv6 hosts, relative references against a base, file URLs and non-special schemes.
"""
import random
import sys

rng = random.Random(20240611)
words = ("app mail inbox search static assets img js css api v1 v2 users settings docs "
         "product item cart checkout login auth callback news article 2024 05 index main "
         "watch video embed share profile team invite join focus update release notes").split()
tlds = ["com", "org", "net", "io", "dev", "example", "co.uk", "de", "fr", "jp"]
idn_hosts = ["münchen.de", "bücher.example", "例え.テスト", "пример.рф", "faß.example",
             "café.fr", "한국.kr", "παράδειγμα.gr", "☕.example", "straße.de", "ÖBB.at",
             "MÜNCHEN.DE", "xn--mnchen-3ya.de", "日本語.jp", "עברית.example", "中国.cn"]


def word():
    return rng.choice(words)


def host():
    parts = [word() for _ in range(rng.randint(1, 3))]
    name = ".".join(parts) + "." + rng.choice(tlds)
    return name.upper() if rng.random() < 0.05 else name


def path():
    segs = [word() for _ in range(rng.randint(0, 5))]
    p = "/" + "/".join(segs)
    r = rng.random()
    if r < 0.1:
        p += "/" + word() + ".html"
    elif r < 0.15:
        p += "/a b%20c"
    elif r < 0.2:
        p += "/./" + word() + "/../" + word()
    return p


def query():
    if rng.random() < 0.45:
        return ""
    pairs = []
    for _ in range(rng.randint(1, 5)):
        v = word() if rng.random() < 0.7 else "%E2%9C%93+" + word()
        pairs.append(word() + "=" + v)
    return "?" + "&".join(pairs)


def fragment():
    return "#" + word() if rng.random() < 0.2 else ""


def web_url():
    scheme = "https" if rng.random() < 0.8 else "http"
    auth = ""
    if rng.random() < 0.03:
        auth = "user:pa%20ss@"
    port = ""
    if rng.random() < 0.08:
        port = ":" + str(rng.choice([443, 80, 8080, 3000, 8443]))
    return f"{scheme}://{auth}{host()}{port}{path()}{query()}{fragment()}"


def idn_url():
    return f"https://{rng.choice(idn_hosts)}{path()}{query()}"


def ipv4_url():
    forms = [
        lambda: ".".join(str(rng.randint(0, 255)) for _ in range(4)),
        lambda: "0x" + format(rng.randint(0, 255), "x") + "." + str(rng.randint(0, 255)) + ".0.1",
        lambda: str(rng.randint(0, 2**32 - 1)),
        lambda: "0" + format(rng.randint(1, 255), "o") + ".0.0.1",
        lambda: "127.1",
    ]
    return f"http://{rng.choice(forms)()}:{rng.randint(1, 65535)}{path()}"


def ipv6_url():
    forms = ["[::1]", "[2001:db8::1]", "[2001:0db8:0000:0000:0000:ff00:0042:8329]",
             "[fe80::1ff:fe23:4567:890a]", "[::ffff:192.0.2.128]", "[1:0:0:0:0:0:0:8]",
             "[2001:DB8:0:0:8:800:200C:417A]"]
    return f"http://{rng.choice(forms)}{path()}{query()}"


def relative():
    base = web_url().split("#")[0]
    ref = rng.choice([
        lambda: word() + ".png",
        lambda: "../" + word() + "/" + word(),
        lambda: "../../" + word(),
        lambda: "./" + word() + "?" + word() + "=1",
        lambda: "/" + word() + "/" + word() + query(),
        lambda: "//cdn." + host() + path(),
        lambda: "?" + word() + "=" + word(),
        lambda: "#" + word(),
        lambda: word() + "/" + word() + "/",
        lambda: "https:" + word(),
    ])()
    return f"{ref}\t{base}"


def file_url():
    return rng.choice([
        lambda: "file:///home/" + word() + path(),
        lambda: "file:///C:/Users/" + word() + path().replace("/", "\\"),
        lambda: "file://localhost/etc/" + word(),
        lambda: "file:///" + rng.choice("CDE") + "|/" + word(),
        lambda: word() + ".txt\tfile:///home/" + word() + "/",
    ])()


def other_url():
    return rng.choice([
        lambda: "mailto:" + word() + "@" + host(),
        lambda: "data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==",
        lambda: "qorva://join?invite=" + "%032x" % rng.getrandbits(128) + "&code=" + word().upper(),
        lambda: "velmarins://auth?n=" + "%032x" % rng.getrandbits(128) + "#" + word(),
        lambda: "blob:https://" + host() + "/" + "%08x-%04x" % (rng.getrandbits(32), rng.getrandbits(16)),
        lambda: "about:blank",
        lambda: "javascript:void(0)",
        lambda: "ws://" + host() + "/socket",
    ])()


kinds = [(web_url, 40), (idn_url, 8), (ipv4_url, 5), (ipv6_url, 5), (relative, 22),
         (file_url, 8), (other_url, 12)]
count = int(sys.argv[1]) if len(sys.argv) > 1 else 4000
population = [k for k, w in kinds for _ in range(w)]
lines = [rng.choice(population)() for _ in range(count)]
sys.stdout.write("\n".join(lines) + "\n")
