package cart

import "example.com/shop/pkg/i18n"

var emptyLabel = i18n.T("cart.empty")

// Summary describes the basket.
func Summary(n int) string {
	if n == 0 {
		return emptyLabel
	}
	label := func() string { return i18n.T("cart.items", n) }
	return label() + " " + i18n.I("zarn.checkout") + " " + i18n.C("shop.pay")
}
