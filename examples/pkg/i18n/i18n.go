// Package i18n is the translation layer of the shop.
package i18n

// T looks up a message key in the catalogue.
func T(key string, args ...any) string { return key }

// C looks up an intent key: the label of an action.
func C(intent string) string { return intent }

// I is the short form of C.
func I(intent string) string { return C(intent) }
