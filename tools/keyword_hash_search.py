#!/usr/bin/env python3
"""Finds the keyword hash of lib/golang/scanner_tables.h.

The scanner looks a name up in a table of 64 slots by a hash of its first two bytes and its length,
(c0 * a + c1 * b + n * c) & 63, and compares it with the one keyword of that slot. The hash must
  - give each of the 25 keywords of Go a slot of its own, and
  - tell apart any two lengths from 2 to 15 of which one is a keyword's (2 to 11), so that the
    batch loop's vector compare needs no separate length test (scanner_tables.h says why).
This tries a = 1 and b, c from 1 to 63 in order, with b before c, and prints the first hash that
does both; it should print the one in use, a = 1, b = 4, c = 6.

  tools/keyword_hash_search.py
"""

KEYWORDS = (
    "break case chan const continue default defer else fallthrough for func go goto if import "
    "interface map package range return select struct switch type var"
).split()
SLOTS = 64


def distinct_slots(a, b, c):
    slots = {(ord(k[0]) * a + ord(k[1]) * b + len(k) * c) % SLOTS for k in KEYWORDS}
    return len(slots) == len(KEYWORDS)


def lengths_apart(c):
    shortest, longest = min(map(len, KEYWORDS)), max(map(len, KEYWORDS))
    return all((n * c) % SLOTS != (m * c) % SLOTS
               for n in range(2, 16) for m in range(shortest, longest + 1) if n != m)


def main():
    assert len(KEYWORDS) == 25
    for b in range(1, SLOTS):
        for c in range(1, SLOTS):
            if lengths_apart(c) and distinct_slots(1, b, c):
                print("(c0 + c1 * %du + n * %du) & %du" % (b, c, SLOTS - 1))
                return 0
    print("no hash of this form")
    return 1


if __name__ == "__main__":
    raise SystemExit(main())
