// Bake command lines: preparing, the global lines a target runs, expanding
// the path macros inside argument vectors, and running with a trace.
#include "RivudIrede_CommandLine.h"
#include "RivudIrede_BakeConfig.h"
#include "RivudIrede_BakeLog.h"
#include "RivudIrede_Cookery.h"

#include "kr_message_stream.h"
#include "kr_path.h"
#include "kr_string_utils.h"

#include <cstdio>

namespace Flarewisp
{
	namespace BakeCommands
	{
		namespace
		{
			const CStringView	kMacroNames[MacroCount] =
			{
				"$(InputPath)", "$(InputExt)", "$(InputDir)", "$(FileName)", "$(TargetPath)",
				"$(TargetDir)", "$(TargetExt)", "$(SelfDir)", "$(BakeTarget)", "$(BakeKey)",
			};

			// A warning whose format holds one "%s" (filled with nothing), in
			// bold yellow on a terminal.
			void	PrintWarning(const char *format)
			{
				if (!CBakeLog::StdoutIsTerminal())
				{
					CBakeLog::Get().Print(1, format, "");
					return;
				}
				char	coloured[CBakeLog::kColouredFormatSize];
				CBakeLog::Get().Print(1, CBakeLog::Coloured(coloured, 33, format), "");
			}

			bool	AnyText(const COvenBakeConfig_Base &config, bool preBake)
			{
				for (u32 system = 0; system < COvenBakeConfig_Base::SystemCount; ++system)
				{
					if (!config.CommandLineText(system, preBake).Empty())
						return true;
				}
				return false;
			}
		}

		CStringView	MacroName(u32 bit)
		{
			return bit < MacroCount ? kMacroNames[bit] : CStringView();
		}

		u32		ComputeUsedMacros(const CString &text)
		{
			u32	used = 0;
			for (u32 bit = 0; bit < MacroCount; ++bit)
			{
				if (Strings::Contains(text.View(), kMacroNames[bit]))
					used |= 1u << bit;
			}
			return used;
		}

		void	PrepareCommandLine(SCommandLine &line, const CString &text)
		{
			CString	prepared(Strings::TrimEnd(Strings::TrimStart(text.View(), "\t "), "\t "));
			const char	*s = prepared.Str();
			if (prepared.Length() >= 4 && s[0] == '"' && s[1] == '"')
			{
				PrintWarning("WARNING: %sCommand starts with suspicious \"\" (two double quotes)\n");
				PrintWarning("WARNING: %sSurrounding whole command with \" (double quotes) is deprecated, please remove them\n");
				// Only the outer pair goes: a first token quoted of its own keeps its quotes.
				prepared = CString::FromBuffer(s + 1, prepared.Length() - 2);
			}
			line.m_Text = prepared;
			line.m_UsedMacros = ComputeUsedMacros(prepared);
		}

		void	ApplyGlobalCommandLines(CBakeTargets targets, COvenBakeConfig_Base *globalDefault, TMemoryView<COvenBakeConfig_Base* const> globalConfigs,
										COvenBakeConfig_Base *assetDefault, TMemoryView<COvenBakeConfig_Base* const> assetConfigs,
										TMemoryView<SBakeCommandLines> inOutLines, CMessageStream &messages)
		{
			bool	warned = false;
			for (u32 t = 0; t < targets.Count() && t < inOutLines.Count(); ++t)
			{
				COvenBakeConfig_Base	*global = BakeConfigs::FindForTarget(globalConfigs, targets[t].m_Name);
				if (global == nullptr)
					global = globalDefault;
				if (global == nullptr || (global->m_UsePerAssetCommandLine_PreBake && global->m_UsePerAssetCommandLine))
					continue;
				COvenBakeConfig_Base	*asset = BakeConfigs::FindForTarget(assetConfigs, targets[t].m_Name);
				if (asset == nullptr)
					asset = assetDefault;
				if (asset == nullptr)
					continue;
				bool	discards = false;
				if (!global->m_UsePerAssetCommandLine_PreBake)
				{
					discards |= AnyText(*asset, true);
					inOutLines[t].m_PreBake = &global->PreBakeCommandLine();
				}
				if (!global->m_UsePerAssetCommandLine)
				{
					discards |= AnyText(*asset, false);
					inOutLines[t].m_PostBake = &global->PostBakeCommandLine();
				}
				if (discards && !warned)
				{
					warned = true;
					static const char	kOverridden[] = "WARNING: A command line has been overridden by the global RivudIrede.qwcf";
					// A line of its own on the log: what follows starts on the next one.
					CBakeLog::Get().Print(1, "%s\n", kOverridden);
					messages.Warning("%s", kOverridden);
				}
			}
		}

		bool	ExpandBakeCommand(const COvenBakeConfig_Base &config, CCookery &cookery, const SCommandLine &line,
								  const CString &inputPath, const CString &targetPath, const char *extension, s32 key,
								  CString &outProgram, TArray<CString> &outArguments)
		{
			// The command runs outside the runtime: its paths are the system's
			// (a file system over the engine's own paths names them otherwise).
			IFileSystem			*fileSystem = cookery.FileSystem();
			const CString		inputSystem = fileSystem != nullptr ? fileSystem->SystemPath(inputPath) : inputPath;
			const CString		targetSystem = fileSystem != nullptr ? fileSystem->SystemPath(targetPath) : targetPath;
			const CStringView	input = inputSystem.View(), target = targetSystem.View();
			const CString		bakeKey = CString::Format("%d", key);
			CString				selfDir;
			bool				haveSelfDir = false;
			if ((line.m_UsedMacros & (1u << Macro_SelfDir)) != 0 && config.File() != nullptr)
			{
				const CString	physical = fileSystem != nullptr ? fileSystem->SystemPath(fileSystem->PhysicalPath(config.FilePath(), Open_Read, nullptr)) : CString();
				if (physical.Empty())
					CBakeLog::Get().Print(2, "ERROR: Could not find a valid $(SelfDir)");
				else
				{
					selfDir = CString(CFilePath::DirectoryView(physical.View()));
					haveSelfDir = true;
				}
			}
			const CStringView	values[MacroCount] =
			{
				input,
				extension != nullptr ? CStringView(extension) : CStringView(),
				CFilePath::DirectoryView(input),
				CFilePath::StripExtensionView(CFilePath::FilenameView(input)),
				target,
				CFilePath::DirectoryView(target),
				CFilePath::ExtensionView(target),
				selfDir.View(),
				config.m_BakeTarget.View(),
				bakeKey.View(),
			};
			// Only the macros the line holds; an unresolved "$(SelfDir)" keeps its text.
			Process::SMacro	macros[MacroCount];
			u32				count = 0;
			for (u32 bit = 0; bit < MacroCount; ++bit)
			{
				if ((line.m_UsedMacros & (1u << bit)) == 0 || (bit == Macro_SelfDir && !haveSelfDir))
					continue;
				macros[count].m_Name = kMacroNames[bit];
				macros[count].m_Value = values[bit];
				++count;
			}
			return Process::ExpandCommandLine(line.m_Text, TMemoryView<const Process::SMacro>(macros, count), outProgram, outArguments);
		}

		void	ReportLineFailure(CMessageStream &messages, const CString &prefix, const char *which, const CString &refusal)
		{
			if (refusal.Empty())
				messages.Error("%s %s commandline failed", prefix.Str(), which);
			else
				messages.Error("%s %s commandline failed: %s", prefix.Str(), which, refusal.Str());
		}

		bool	RunBakeCommand(const COvenBakeConfig_Base &config, CCookery &cookery, const SCommandLine &line,
							   const CString &inputPath, const CString &targetPath, const char *extension, s32 key,
							   CString *outRefusal)
		{
			if (line.m_Text.Empty())
				return true;
			CString			program;
			TArray<CString>	arguments;
			const bool		expanded = ExpandBakeCommand(config, cookery, line, inputPath, targetPath, extension, key, program, arguments);
			const CString	command = expanded ? Process::BuildCommandLine(program, arguments) : line.m_Text;
			if (!cookery.BakeCommandsAllowed())
			{
				// Said once, where the caller says that the line failed.
				if (outRefusal != nullptr)
					*outRefusal = CString::Format("bake commands are disabled: not running \"%s\"", command.Str());
				else
					CBakeLog::Get().Print(1, "WARNING: bake commands are disabled: not running \"%s\"\n", command.Str());
				return false;
			}
			const CString	name = config.GetPathName();
			CBakeLog::Get().PrintToFile(0, "\n[COMMAND]>>> '%s' -> \"%s\"\n", name.Str(), command.Str());
			s32	status = -1;
			if (expanded)
			{
				Process	process;
				if (process.Spawn(program, arguments))
				{
					process.Wait();
					status = process.WaitStatus();
				}
			}
			CBakeLog::Get().PrintToFile(status == 0 ? 0 : 2, "[COMMAND]<<< '%s' -> \"%s\": (EXITED %d)\n\n", name.Str(), status == 0 ? "SUCCESS" : "FAILED", status);
			return status == 0;
		}
	}
}
