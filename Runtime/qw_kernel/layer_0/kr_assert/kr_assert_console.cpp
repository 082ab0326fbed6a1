/*
 * Prints failed assertions to the console and turns each into an action code for the caller. One
 * atomic pointer holds the current handler and starts at a chooser, which on its first call
 * installs the interactive prompt when standard input is a terminal and the skipping handler
 * otherwise. The prompt can in turn install the breaking handler.
 */
#include "kr_assert.h"

#include <atomic>
#include <unistd.h>

namespace Flarewisp
{
	namespace
	{
		int		_ChooseConsoleHandler(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message);

		std::atomic<Assert::FHandler>	g_ConsoleHandler{ &_ChooseConsoleHandler };

		// Passing null for %s is undefined in fprintf, so a missing text prints as empty.
		const char	*_Text(const char *text) { return text != nullptr ? text : ""; }

		int		_ChooseConsoleHandler(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message)
		{
			const Assert::FHandler	chosen = isatty(STDIN_FILENO) != 0 ? &Assert::Console::InteractiveHandler : &Assert::Console::SkippingHandler;
			// Only the first call chooses; a handler set meanwhile wins.
			Assert::FHandler		expected = &_ChooseConsoleHandler;
			g_ConsoleHandler.compare_exchange_strong(expected, chosen);
			// Loads the pointer again instead of calling `chosen`, since a failed exchange means
			// another handler is installed.
			return g_ConsoleHandler.load()(file, function, line, failed, expanded, message);
		}
	}

	void	Assert::Console::WriteAssertText(FILE *output, const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message)
	{
		fprintf(output, "Flarewisp Assertion Failed:\n%s(%d)\n\t%s(...)\n\nMessage:  %s\nFailed:   %s\nExpanded: %s\n",
				_Text(file), int(line), _Text(function), _Text(message), _Text(failed), _Text(expanded));
	}

	int		Assert::Console::SkippingHandler(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message)
	{
		WriteAssertText(stderr, file, function, line, failed, expanded, message);
		fputs("Skipping assert...\n", stderr);
		return Action_Skip;
	}

	int		Assert::Console::BreakingHandler(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message)
	{
		WriteAssertText(stderr, file, function, line, failed, expanded, message);
		fputs("Breaking on assert...\n", stderr);
		return Action_Break;
	}

	int		Assert::Console::InteractiveHandler(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message)
	{
		return InteractiveHandlerOn(stdin, stderr, file, function, line, failed, expanded, message);
	}

	int		Assert::Console::InteractiveHandlerOn(FILE *input, FILE *output, const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message)
	{
		// Tested before any output, so an ignored site neither prints nor waits for input.
		if (IsSiteIgnored(file, function, line, failed))
			return Action_Skip;
		WriteAssertText(output, file, function, line, failed, expanded, message);
		fputs("0:break, 1:skip, 2:ignore, 3:break forever $> ", output);
		// The prompt has no newline, so a buffered stream could hold it back while fscanf waits.
		fflush(output);

		int	answer = 0;
		// End of input or a non-numeric answer breaks, as does a number outside 1 to 3.
		if (fscanf(input, "%d", &answer) != 1)
			return Action_Break;
		switch (answer)
		{
		case 1:
			return Action_Skip;
		case 2:
			return Action_Ignore;
		case 3:
			// Applies to the whole process: later assertions that reach the current handler break
			// without a prompt.
			SetCurrent(&BreakingHandler);
			return Action_Break;
		default:
			return Action_Break;
		}
	}

	Assert::FHandler	Assert::Console::Current()
	{
		return g_ConsoleHandler.load();
	}

	// Null restores the chooser, so the next assertion tests standard input again.
	void	Assert::Console::SetCurrent(FHandler handler)
	{
		g_ConsoleHandler.store(handler != nullptr ? handler : &_ChooseConsoleHandler);
	}
}
