Š  255,"a,b",B
begin end.