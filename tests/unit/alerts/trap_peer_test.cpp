// An empty program that exits with 0 and checks nothing.
int main(){}
