package p

func f() {
	go x
	defer (f())
	a.b := 1
}
