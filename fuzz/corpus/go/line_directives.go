package p

//line foo.go:10
var a = T("a")
/*line bar.go:20:5*/var b = T("b")
//line :30
var c = T("c")
