package p

var _ = []rune{'', 'ab', '\q', '\400', '\uD800', '\U00110000', '
'}
