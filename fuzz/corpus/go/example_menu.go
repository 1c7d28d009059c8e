package ui

import (
	"strings"

	"example.com/shop/pkg/i18n"
)

// Menu renders the top navigation.
func Menu() string {
	items := []string{
		i18n.T(i18n.NavHome), // a constant: not checked here
		i18n.T("nav.cart"),
		i18n.T("nav.account.title"),
		i18n.T("nav.acount.logout"), // typo: reported
	}
	return strings.Join(items, " | ") + " " + i18n.C("zarn.save")
}
