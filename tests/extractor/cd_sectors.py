"""Raw Mode 1 sectors of a CD-ROM (ECMA-130), computed plainly from the standard's definitions: a
second implementation that the tests compare dravex's track files with.

A raw Mode 1 sector: 12 bytes of sync, a 4-byte header (the address as BCD minutes, seconds and
frames, then the mode), 2048 bytes of user data, the 4-byte EDC, 8 zero bytes, and the ECC: 172
bytes of P parity and 104 bytes of Q parity.
"""

SYNC = b'\x00' + b'\xff' * 10 + b'\x00'
USER_BYTES = 2048

# EDC: a CRC whose generator is P(x) = (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1)
# = x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1. The bits of each byte enter least significant
# bit first.
EDC_GENERATOR = sum(1 << power for power in (32, 31, 16, 15, 4, 3, 1, 0))


def edc(data):
    """The four EDC bytes for `data`: the remainder of M(x) * x^32 divided by P(x), where M(x) has
    the data's first bit as its highest coefficient; the remainder's coefficient of x^31 comes
    first, so it is the least significant bit of the first byte."""
    remainder = 0
    bits = [(byte >> bit) & 1 for byte in data for bit in range(8)] + [0] * 32
    for b in bits:
        remainder = (remainder << 1) | b
        if remainder >> 32:
            remainder ^= EDC_GENERATOR
    value = sum(((remainder >> (31 - i)) & 1) << i for i in range(32))
    return value.to_bytes(4, 'little')


# GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1; alpha = x is primitive, so every
# nonzero element is a power of it.
FIELD_POLYNOMIAL = 0x11D
POWERS = [1]
for _ in range(254):
    following = POWERS[-1] << 1
    POWERS.append(following ^ FIELD_POLYNOMIAL if following & 0x100 else following)
LOG = {value: power for power, value in enumerate(POWERS)}


def gf_mul(a, b):
    return 0 if a == 0 or b == 0 else POWERS[(LOG[a] + LOG[b]) % 255]


def gf_div(a, b):
    return 0 if a == 0 else POWERS[(LOG[a] - LOG[b]) % 255]


def parity_pair(symbols):
    """The two parity symbols p, q that make symbols + [p, q] (n symbols in all) a codeword of the
    check matrix [[1, 1, ..., 1], [alpha^(n-1), ..., alpha^1, alpha^0]]: solved from
    p + q = a and alpha * p + q = b, the sums a, b of the data's terms of the two checks."""
    n = len(symbols) + 2
    a = b = 0
    for i, symbol in enumerate(symbols):
        a ^= symbol
        b ^= gf_mul(symbol, POWERS[n - 1 - i])
    p = gf_div(a ^ b, POWERS[1] ^ 1)
    return p, a ^ p


def bcd(value):
    """Two decimal digits, one in each half of the byte (minutes past 99 carry on in the upper
    half, as on a GD-ROM's high-density area)."""
    return (value // 10) << 4 | value % 10


def header(address):
    """Minutes, seconds and frames of `address` + 150 (the program area starts two seconds into
    the disc), then the mode."""
    position = (address + 150) % (160 * 60 * 75)
    return bytes([bcd(position // (60 * 75)), bcd(position // 75 % 60), bcd(position % 75), 1])


def raw_mode1_sector(user, address):
    """The 2352-byte raw sector with the 2048 bytes `user` at disc address `address`."""
    assert len(user) == USER_BYTES
    sector = bytearray(SYNC + header(address) + user)
    sector += edc(sector) + bytes(8) + bytes(172 + 104)
    # The ECC takes bytes 12 to 2351 as 1170 words S(0) .. S(1169), S(n) being bytes 12 + 2n (less
    # significant) and 13 + 2n, and codes each byte plane on its own.
    for plane in (0, 1):
        def at(n):
            return 12 + 2 * n + plane
        # P: vector N_p (0 .. 42) is S(43 * M_p + N_p) for M_p = 0 .. 25, rows 24 and 25 parity.
        for column in range(43):
            p, q = parity_pair([sector[at(43 * m + column)] for m in range(24)])
            sector[at(43 * 24 + column)], sector[at(43 * 25 + column)] = p, q
        # Q: vector N_q (0 .. 25) is S((44 * M_q + 43 * N_q) mod 1118) for M_q = 0 .. 42, then
        # the parity S(1118 + N_q) and S(1144 + N_q).
        for diagonal in range(26):
            p, q = parity_pair([sector[at((44 * m + 43 * diagonal) % 1118)] for m in range(43)])
            sector[at(1118 + diagonal)], sector[at(1144 + diagonal)] = p, q
    return bytes(sector)


def raw_mode1_track(users, first_address):
    """A track file of raw Mode 1 sectors, one for each of the 2048-byte `users`, from address
    `first_address` on."""
    return b''.join(raw_mode1_sector(user, first_address + i) for i, user in enumerate(users))
