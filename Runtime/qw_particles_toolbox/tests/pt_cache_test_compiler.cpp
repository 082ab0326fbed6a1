// The external compiler of the bytecode cache tests:
//   pt_cache_test_compiler SOURCE TARGET [--count FILE] [--started FILE]
//                          [--wait-for FILE] [--sleep MS] [--finished FILE]
//                          [--fail] [--empty]
// Appends one byte to the count file (how many times it ran), creates the
// started file, waits until the wait-for file exists (at most a minute) or
// sleeps, then fails with exit code 3, writes an empty TARGET, or copies
// SOURCE to TARGET; creates the finished file last.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
	bool	Exists(const char *path)
	{
		struct stat	st;
		return stat(path, &st) == 0;
	}

	bool	Touch(const char *path, const char *bytes, size_t size, int flags)
	{
		const int	fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
		if (fd < 0)
			return false;
		const bool	ok = size == 0 || write(fd, bytes, size) == ssize_t(size);
		return close(fd) == 0 && ok;
	}
}

int		main(int argc, char **argv)
{
	if (argc < 3)
		return 2;
	const char	*source = argv[1];
	const char	*target = argv[2];
	bool		fail = false, empty = false;
	const char	*finished = nullptr;
	for (int i = 3; i < argc; ++i)
	{
		const bool	hasValue = i + 1 < argc;
		if (strcmp(argv[i], "--count") == 0 && hasValue)
			Touch(argv[++i], "x", 1, O_APPEND);
		else if (strcmp(argv[i], "--started") == 0 && hasValue)
			Touch(argv[++i], "", 0, O_TRUNC);
		else if (strcmp(argv[i], "--wait-for") == 0 && hasValue)
		{
			const char	*path = argv[++i];
			for (int waited = 0; waited < 60000 && !Exists(path); waited += 10)
				usleep(10000);
		}
		else if (strcmp(argv[i], "--sleep") == 0 && hasValue)
			usleep(useconds_t(atoi(argv[++i])) * 1000);
		else if (strcmp(argv[i], "--finished") == 0 && hasValue)
			finished = argv[++i];
		else if (strcmp(argv[i], "--fail") == 0)
			fail = true;
		else if (strcmp(argv[i], "--empty") == 0)
			empty = true;
		else
			return 2;
	}
	if (fail)
		return 3;
	FILE	*in = fopen(source, "rb");
	if (in == nullptr)
		return 4;
	std::string	bytes;
	char		buffer[4096];
	for (size_t n; (n = fread(buffer, 1, sizeof(buffer), in)) != 0; )
		bytes.append(buffer, n);
	fclose(in);
	if (empty)
		bytes.clear();
	const bool	written = Touch(target, bytes.data(), bytes.size(), O_TRUNC);
	if (finished != nullptr)
		Touch(finished, "", 0, O_TRUNC);
	return written ? 0 : 5;
}
