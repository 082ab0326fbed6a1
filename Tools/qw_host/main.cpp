#include <cstdio>

int main()
{
	std::printf("Flarewisp headless host\n");
	return 0;
}
