package p

var _ = []any{09, 0x, 0x1.0, 1__0, 0b12, 0o8, 1e, 0_x, 0x_}
