package i18n

// Keys used from more than one place live here as constants.
const (
	NavHome = "nav.home"
	NavCart = "nav.cart"
)
