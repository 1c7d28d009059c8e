package p

func f() {
	if x == (T{}) {
	}
	for _, v := range []T{{}} {
		_ = v
	}
	if x == T{} {
	}
}
