package app

import "example.com/app/pkg/i18n"

var top = i18n.T("nav.home")

func f(n int) string {
	_ = T("a", n)
	_ = _("b")
	_ = C("zarn.save")
	_ = I("zarn.delete")
	_ = i18n.C("zarn.frobnicate")
	_ = i18n._(`raw key`)
	_ = T(C("inner"))
	_ = T("")
	_ = T()
	_ = T(key)
	_ = T("a" + "b")
	_ = obj.T("x")
	_ = a.i18n.T("y")
	_ = (T)("z")
	_ = T[int]("w")
	_ = func() string { return T("in.closure") }()
	return i18n.T(
		"multi.line",
	)
}
