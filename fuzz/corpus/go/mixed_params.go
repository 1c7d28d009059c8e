package p

func f(a int, string) {}
func (r T) m[X any]() {}
