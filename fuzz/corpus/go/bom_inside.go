package p

var _ = "﻿"
