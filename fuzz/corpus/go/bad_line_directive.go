package p

//line x.go:0
var a = 1
