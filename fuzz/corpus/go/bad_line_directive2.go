package p

//line x.go:abc
var a = 1
/*line y.go:3:0*/
