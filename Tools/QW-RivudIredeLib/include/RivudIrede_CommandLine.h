// Bake command lines: the pre-bake and post-bake commands a configuration
// runs around an oven's production step, with their path macros.
//
// Preparing (PrepareCommandLine, when a configuration links or a command
// field changes): the text is trimmed of tabs and spaces; a text of at least
// 4 characters beginning with two double quotes is taken to be wrapped whole
// in quotes, prints two warnings on the bake log (coloured on a terminal) and
// loses its first and last characters. m_UsedMacros gets bit n for each macro
// of the table below the text holds (exact, case-sensitive: "$(inputpath)"
// is no macro).
//
// Paths are the system's (IFileSystem::SystemPath of the physical ones), as
// the program that runs opens them: an engine's own path form ("res://")
// means nothing to it.
//
//   bit  macro            value
//   0    $(InputPath)     the physical path of the source asset
//   1    $(InputExt)      the extension the caller hands in (empty for none)
//   2    $(InputDir)      the input path up to its last separator
//   3    $(FileName)      the input's file name without its extension
//   4    $(TargetPath)    the output path of the build target being baked
//   5    $(TargetDir)     the target path up to its last separator
//   6    $(TargetExt)     the target path's extension
//   7    $(SelfDir)       the physical directory of the configuration's file
//   8    $(BakeTarget)    the configuration's BakeTarget
//   9    $(BakeKey)       the caller's key, "%d" (0 for the ovens of the road)
//
// Running (RunBakeCommand). Commands never reach a shell: the prepared text
// is split once into a program and its arguments (Process::SplitCommandLine:
// blanks separate, "..." and '...' group), then the macros are replaced
// inside each token in one pass, so a value never splits, joins or escapes
// its argument and is never scanned again: a source named "a b;c.png" or
// "k$(TargetPath).png" stays one argument, as it is. There are no pipes,
// redirections, variables or globs; a command that needs them names a script.
// The program is found along PATH and the bake thread waits for it. An empty
// running-system line runs nothing and succeeds. A program that cannot be
// started exits 127 (status 32512).
//
// Commands come from pack files, which may come from anywhere: nothing runs
// until the host calls CCookery::SetBakeCommandsAllowed(true), which it may
// do only from a per-user setting, never from one the pack carries. While
// commands are not allowed the bake log prints
// "WARNING: bake commands are disabled: not running \"%s\"\n" and the
// command fails, so the road reports its PreBake or PostBake failure.
//
// The bake log file (CBakeLog) traces every command run:
//   "\n[COMMAND]>>> '<object>' -> \"<command>\"\n"
//   "[COMMAND]<<< '<object>' -> \"<command>\": (EXITED <status>)\n\n"
// with the configuration's object name ("<file>/%08X"), the command as
// Process::BuildCommandLine writes it, SUCCESS or FAILED and the raw wait
// status (exit code 1 reads 256; -1 when no process could be made or the
// line expands to no program).
#pragma once

#include "RivudIrede_Oven.h"

#include "kr_process.h"

namespace Flarewisp
{
	class COvenBakeConfig_Base;

	// A prepared command line: the text that runs and its macros, one bit each.
	struct SCommandLine
	{
		CString		m_Text;
		u32			m_UsedMacros = 0;

		bool	Empty() const { return m_Text.Empty(); }
	};

	// The running system's lines one build target runs (see ApplyGlobalCommandLines).
	struct SBakeCommandLines
	{
		const SCommandLine	*m_PreBake = nullptr;
		const SCommandLine	*m_PostBake = nullptr;
	};

	namespace BakeCommands
	{
		enum EMacro : u32
		{
			Macro_InputPath = 0,
			Macro_InputExt,
			Macro_InputDir,
			Macro_FileName,
			Macro_TargetPath,
			Macro_TargetDir,
			Macro_TargetExt,
			Macro_SelfDir,
			Macro_BakeTarget,
			Macro_BakeKey,
			MacroCount,
		};
		CStringView		MacroName(u32 bit);

		u32		ComputeUsedMacros(const CString &text);
		void	PrepareCommandLine(SCommandLine &line, const CString &text);

		// Sets, for each target, the lines that its global configuration
		// imposes: G is the first global configuration for the target's name
		// (else the global default), A the first per-asset one (else the
		// per-asset default); when both exist and G's UsePerAssetCommandLine_PreBake
		// (UsePerAssetCommandLine) is false, the target runs G's pre-bake
		// (post-bake) line instead of A's, expanded against A as A's own would
		// be. Entries of other targets and phases are left as the caller set
		// them (the chosen configuration's own lines). Nothing is assigned: the
		// configurations stay as loaded, and every target runs the lines of its
		// own global configuration. When a replaced phase of A held any
		// non-empty text (of any system), "WARNING: A command line has been
		// overridden by the global RivudIrede.qwcf" is printed once per call,
		// as a line of its own, and added once to the messages as a warning.
		void	ApplyGlobalCommandLines(CBakeTargets targets, COvenBakeConfig_Base *globalDefault, TMemoryView<COvenBakeConfig_Base* const> globalConfigs,
										COvenBakeConfig_Base *assetDefault, TMemoryView<COvenBakeConfig_Base* const> assetConfigs,
										TMemoryView<SBakeCommandLines> inOutLines, CMessageStream &messages);

		// The program and arguments of a prepared line, macros replaced (see
		// the header comment). "$(SelfDir)" stays as it is for a configuration
		// in no file, and also, printing "ERROR: Could not find a valid
		// $(SelfDir)", when its file has no physical path. False when the
		// line splits into nothing or its program expands to nothing.
		bool	ExpandBakeCommand(const COvenBakeConfig_Base &config, CCookery &cookery, const SCommandLine &line,
								  const CString &inputPath, const CString &targetPath, const char *extension, s32 key,
								  CString &outProgram, TArray<CString> &outArguments);

		// Runs the line and waits: true when its text is empty (nothing runs,
		// nothing is printed) or the program exited with status 0. While the
		// cookery's bake commands are disabled nothing runs and the answer is
		// false, the reason ("bake commands are disabled: not running
		// \"<command>\"") in `outRefusal` when given, for the caller's message
		// about that line, else printed on the bake log as a warning.
		bool	RunBakeCommand(const COvenBakeConfig_Base &config, CCookery &cookery, const SCommandLine &line,
							   const CString &inputPath, const CString &targetPath, const char *extension, s32 key,
							   CString *outRefusal = nullptr);
		// The error of a line that failed: "<prefix> <which> commandline
		// failed" ("PreBake", "PostBake"), then ": <refusal>" when
		// RunBakeCommand refused to run it.
		void	ReportLineFailure(CMessageStream &messages, const CString &prefix, const char *which, const CString &refusal);
	}
}
