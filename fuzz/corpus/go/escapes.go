package e

var _ = []string{T("a\nb"), T("q\"uote"), T("\u00e9"), T("tab	here"), T(`back\slash`)}
