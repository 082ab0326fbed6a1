// The program qw_test_pch exists for the precompiled header the test
// programs reuse; it does nothing and is never run.
int	main()
{
	return 0;
}
