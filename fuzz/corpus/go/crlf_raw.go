package r

var _ = T(`two
lines`)
