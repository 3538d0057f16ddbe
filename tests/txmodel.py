"""The model worked out from its definitions, for the expected outputs of the
Python tests: emission and switch terms, the Viterbi path of a cell and its
segment report.

The binomial log density comes from the R math library and log/exp from the C
math library, both called through ctypes, and every sum is formed in the order
the program must use, so the expected bits are those of a correct run.
"""

import collections
import ctypes
import math

REF, ALT = 0, 1

_rmath = ctypes.CDLL("libRmath.so")
_rmath.dbinom.restype = ctypes.c_double
_rmath.dbinom.argtypes = [ctypes.c_double, ctypes.c_double, ctypes.c_double, ctypes.c_int]
_libm = ctypes.CDLL("libm.so.6")
for _name in ("log", "exp"):
    getattr(_libm, _name).restype = ctypes.c_double
    getattr(_libm, _name).argtypes = [ctypes.c_double]


def log(x):
    """The C library's log: -inf for 0 and NaN below 0, where math.log raises."""
    return _libm.log(x)


Params = collections.namedtuple("Params", "theta_ref theta_alt cm_pmb")
DEFAULT_PARAMS = Params(0.1, 0.9, 0.1)


def emission(cref, calt, params):
    n, x = float(cref + calt), float(calt)
    return (_rmath.dbinom(x, n, params.theta_ref, 1), _rmath.dbinom(x, n, params.theta_alt, 1))


def switch_probability(earlier, later, cm_pmb):
    t = ((-float(later - earlier)) * 1e-8) * cm_pmb
    return 1.0 - _libm.exp(t)


def transition_logs(earlier, later, cm_pmb):
    """The log switch and log stay terms between two nodes of a cell."""
    p = switch_probability(earlier, later, cm_pmb)
    return log(p), log(1.0 - p)


def ratio_text(x):
    if math.isnan(x):
        return "nan"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    text = "%.16g" % x
    if not any(ch == "." or ch.isalpha() for ch in text):
        text += ".0"
    return text


def decode(nodes, params):
    """Viterbi path of one cell's nodes [(pos, cref, calt)]: the states, first node first."""
    half = log(0.5)
    scores, back = None, []
    for k, (pos, cref, calt) in enumerate(nodes):
        e = emission(cref, calt, params)
        if k == 0:
            scores = [e[REF] + half, e[ALT] + half]
            back.append(None)
            continue
        w, v = transition_logs(nodes[k - 1][0], pos, params.cm_pmb)
        a, b = scores[REF] + v, scores[ALT] + w
        c, d = scores[REF] + w, scores[ALT] + v
        from_ref = REF if a > b else ALT
        from_alt = REF if c > d else ALT
        scores = [(a if a > b else b) + e[REF], (c if c > d else d) + e[ALT]]
        back.append((from_ref, from_alt))
    states = [REF if scores[REF] > scores[ALT] else ALT]
    for k in range(len(nodes) - 1, 0, -1):
        states.append(back[k][states[-1]])
    states.reverse()
    return states


def segment_lines(cell_index, nodes, states, params):
    """The report lines of one decoded cell, the segment with the highest positions first."""
    m = len(nodes)
    E = [emission(c, a, params) for _, c, a in nodes]
    L, M = [], []
    for k in range(m - 1):
        switch, stay = transition_logs(nodes[k][0], nodes[k + 1][0], params.cm_pmb)
        L.append(switch)
        M.append(stay)
    lines = []
    b = m - 1
    while b >= 0:
        a = b
        while a > 0 and states[a - 1] == states[b]:
            a -= 1
        s = states[b]
        o = 1 - s
        dec = E[b][s] if b == m - 1 else L[b] + E[b][s]
        flip = E[b][o] if b == m - 1 else M[b] + E[b][o]
        for k in range(b - 1, a - 1, -1):
            dec = dec + E[k][s]
            flip = flip + E[k][o]
        if a > 0:
            dec = dec + L[a - 1]
            flip = flip + M[a - 1]
        lines.append("ithSperm%d %d %d %s %d %d\n" % (cell_index, nodes[a][0], nodes[b][0],
                                                     ratio_text(dec - flip), b - a + 1, s + 1))
        b = a - 1
    return lines
