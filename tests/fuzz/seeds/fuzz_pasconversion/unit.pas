unit U;
interface
type T = class
  property P: Integer read F write F index 1;
public
  { brace
 comment } (* paren *)
  s := 'it''s' + #13#10 + $0D; // line
  x := 1.5E-3 .. 10;
end.
