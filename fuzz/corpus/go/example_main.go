package main

import (
	"fmt"

	"example.com/shop/internal/cart"
	"example.com/shop/internal/ui"
	"example.com/shop/pkg/i18n"
)

func main() {
	fmt.Println(i18n.T("nav.home"))
	fmt.Println(ui.Menu())
	fmt.Println(cart.Summary(3))
	// Calls in comments are not calls: i18n.T("comment.key") is never counted.
	fmt.Println("i18n.T(\"string.key\") inside a string is not a call either")
}
