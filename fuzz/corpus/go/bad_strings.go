package p

var _ = "unterminated
var _ = `also
