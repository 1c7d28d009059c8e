package d

//line gen.go:100
var a = T("at.100")

var b = /*line x.go:7:1*/ T("at.7")
//line noline
var c = T("after.plain.comment")
