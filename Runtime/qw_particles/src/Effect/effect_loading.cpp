// Loading effects from paths, memory and loaded object files, with the
// header, version and coordinate-system checks of a load-control record.
#include "effect_instance_internal.h"
#include "ps_effect_loading.h"
#include "ps_particles.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_serializer.h"
#include "hbo_module.h"
#include "kr_file.h"
#include "kr_path.h"
#include "kr_kernel.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	using namespace EffectInternal;

	namespace
	{
		constexpr u32	kGeneratorBake = 0x454B4142u;	// "BAKE"

		const char	*kTextWhileBinary = "Loading a text effect file, while expecting binary effect files. (Asset \"%s\")";
		const char	*kBinaryWhileText = "Loading a binary effect file, while expecting text effect files. (Asset \"%s\")";
		const char	*kNoSerializer = "Could not load effect file: no serializer recognizes it. (Asset \"%s\")";
		const char	*kBadHeader = "Could not load effect file: its header is missing, truncated or of an unsupported format. (Asset \"%s\")";
		const char	*kUnbaked = "Loading an unbaked effect file. Effect files must be baked before they can be loaded by the runtime. (Asset \"%s\")";

		// The result points into the view's own storage and is printed with %s, so the owner must
		// outlive the log call and keep its text zero-terminated.
		const char	*PathOrNone(CStringView path) { return path.Empty() || path.Data() == nullptr ? "<no_path>" : path.Data(); }

		CString	VersionText(u32 v)
		{
			return CString::Format("%d.%d.%d.%d", s32(Kernel::VersionMajor(v)), s32(Kernel::VersionMinor(v)), s32(Kernel::VersionPatch(v)), s32(Kernel::VersionBuild(v)));
		}

		// True when the encoding is the one asked for (0 asks for none).
		bool	CheckEncoding(const SEffectLoadCtl &ctl, bool binary, const char *path)
		{
			// Any non-zero expectation other than binary counts as text. With text expected and a
			// binary file, the test compares true with false and falls through to the error.
			if (ctl.m_ExpectedEncoding == 0 || binary == (ctl.m_ExpectedEncoding == SEffectLoadCtl::kEncoding_Binary))
				return true;
			QW_LOG(LogLevel_Error, Particles::LogClass(), ctl.m_ExpectedEncoding == SEffectLoadCtl::kEncoding_Binary ? kTextWhileBinary : kBinaryWhileText, path);
			return false;
		}

		class CEffectCallContext : public CNonCopyable
		{
		public:
			explicit CEffectCallContext(const CString &path) : m_Note("Effect", path.Data() != nullptr ? path.Data() : "") { CCallContext::Push(&m_Note); }
			~CEffectCallContext() { CCallContext::Pop(&m_Note); }
		private:
			CCallContext	m_Note;
		};

		u32	RuntimeVersion() { return Kernel::BuildVersion().m_Version; }
	}

	// Builds one letter per id, a suffix for four known frames that have the right axis as side,
	// and a mark for unusable triples. Ids 1, 3, 4 give the letters RUB; ids 1, 0, 4 give RLB
	// marked invalid, because 1 and 0 both shift down to axis 0.
	CString	CParticleEffect::_CoordinateSystemToString(u32 side, u32 up, u32 depth)
	{
		static const char	kLetters[] = "LRDUBF";
		const u32	ids[3] = { side, up, depth };
		CString		text;
		bool		invalid = false;
		for (u32 i = 0; i < 3; ++i)
		{
			// An id above 5 prints as a question mark instead of reading past the six letters.
			const char	c = ids[i] <= 5 ? kLetters[ids[i]] : '?';
			invalid |= ids[i] > 5;
			text.Append(&c, 1);
		}
		if (side == Axis_Right)
		{
			if (up == Axis_Up && depth == Axis_Backward)
				text.AppendCStr("|rhyup");
			else if (up == Axis_Up && depth == Axis_Forward)
				text.AppendCStr("|lhyup");
			else if (up == Axis_Forward && depth == Axis_Up)
				text.AppendCStr("|rhzup");
			else if (up == Axis_Backward && depth == Axis_Up)
				text.AppendCStr("|lhzup");
		}
		// Two ids on one axis (left/right, down/up, backward/forward).
		invalid |= (side >> 1) == (up >> 1) || (side >> 1) == (depth >> 1) || (up >> 1) == (depth >> 1);
		if (invalid)
			text.AppendCStr(" (invalid)");
		return text;
	}

	// Compares only the version bits that the mask keeps. For 0x02040000 against 0x02080000 the
	// differing bits are 0x000C0000: mask 0xFF000000 (other build and patch allowed) drops them
	// and accepts, while 0xFFFC0000 (other build only) keeps them and refuses. The comparison has
	// no direction, so a newer file is refused just like an older one.
	bool	CParticleEffect::_CheckEffectFileVersion(u32 fileVersion, const SEffectLoadCtl &ctl, CStringView path)
	{
		if (ctl.m_AllowOtherVersion && ctl.m_AllowOtherPatch && ctl.m_AllowOtherBuild)
			return true;
		u32	mask = 0xFFFFFFFFu;
		if (ctl.m_AllowOtherBuild)
			mask = ctl.m_AllowOtherPatch ? 0xFF000000u : 0xFFFC0000u;
		const u32	runtime = RuntimeVersion();
		if (((fileVersion ^ runtime) & mask) == 0)
			return true;
		const CString	fileText = VersionText(fileVersion);
		const CString	runtimeText = VersionText(runtime);
		QW_LOG(LogLevel_Error, Particles::LogClass(),
			   "Loading an older effect file. Effect files must be upgraded before they can be loaded by the runtime. (Asset \"%s\", Asset version: %s, SDK version: %s)",
			   PathOrNone(path), fileText.Data(), runtimeText.Data());
		return false;
	}

	// Checks a file from its header alone, before its objects are parsed. When it returns true,
	// outHeaderChecked tells the caller whether the checks are complete; false means the loaded
	// file must still go through them in LoadFromBaseObjectFile. When it returns false the reason
	// has been logged and the flag means nothing.
	bool	CParticleEffect::_CheckEffectFileHeader(CConstMemoryStream &stream, const SEffectLoadCtl &ctl, CStringView path, bool &outHeaderChecked)
	{
		outHeaderChecked = true;
		const u32	start = stream.Position();
		HBO::ISerializer	*best = nullptr;
		u32					bestScore = 0;
		for (HBO::ISerializer *serializer : HBO::Serializers())
		{
			if (serializer == nullptr)
				continue;
			const u32	score = serializer->Probe(stream);
			// Each serializer must probe the same bytes, so the position is restored after every
			// attempt.
			stream.Seek(start, SeekSet);
			// The strict comparison means a score of 0 never selects a serializer, and on a tie
			// the earlier one in the list stays.
			if (score > bestScore)
			{
				best = serializer;
				bestScore = score;
			}
		}
		// A refusal here must name its reason: an empty or truncated file
		// would otherwise fail with nothing in the log.
		if (best == nullptr)
		{
			QW_LOG(LogLevel_Error, Particles::LogClass(), kNoSerializer, PathOrNone(path));
			return false;
		}
		bool	binary = false;
		u32		format = 0, version = 0, generator = 0;
		const bool	read = best->ReadHeader(stream, binary, format, version, generator);
		// Rewound before the result is looked at, because callers go on to load the whole file
		// from this same stream.
		stream.Seek(start, SeekSet);
		if (!read)
		{
			QW_LOG(LogLevel_Error, Particles::LogClass(), kBadHeader, PathOrNone(path));
			return false;
		}
		if (!CheckEncoding(ctl, binary, PathOrNone(path)))
			return false;
		if (!binary)
		{
			// Text headers are checked again on the parsed file.
			outHeaderChecked = false;
			return true;
		}
		// The generator is judged before the version, so an unbaked file is reported as unbaked
		// even when its version differs too.
		if (generator == kGeneratorBake || ctl.m_AllowUnbaked)
			return _CheckEffectFileVersion(version, ctl, path);
		QW_LOG(LogLevel_Error, Particles::LogClass(), kUnbaked, PathOrNone(path));
		return false;
	}

	PParticleEffect	CParticleEffect::Load(const CString &path, const SEffectLoadCtl &ctl, HBO::CContext *context, CStringView buildVersion)
	{
		CEffectCallContext	note(path);
		if (context == nullptr)
			context = HBO::DefaultContext();
		if (context == nullptr)
			return nullptr;
		CString	purePath = path;
		CFilePath::Purify(purePath);

		// A file already registered under this path is reused without reading the disk. It gets
		// its checks from LoadFromBaseObjectFile, and is not unloaded if they fail, since this
		// call did not load it.
		PBaseObjectFile	existing = context->FindFile_Pure(purePath.View());
		if (existing != nullptr)
			return LoadFromBaseObjectFile(existing, ctl, buildVersion);

		PBaseObjectFile	file;
		bool			headerChecked = false;
		// With nothing to check, the context reads the file itself. Otherwise the whole file is
		// buffered first, so a refused header costs no parsing.
		if (ctl.FullyPermissive())
			file = context->LoadFile_Pure(purePath.View(), false, nullptr, ctl.m_Messages);
		else
		{
			IFileSystem	*fs = context->FileSystem();
			PFileStream	stream = fs != nullptr ? fs->OpenStream(purePath, Open_Read, false) : PFileStream();
			if (stream != nullptr)
			{
				u32	size = 0;
				u8	*buffer = stream->Bufferize(&size);
				stream = nullptr;
				if (buffer != nullptr)
				{
					// The memory stream reads straight from the buffer, so the buffer is freed
					// only after the last use of the stream, on the refusal path as well.
					CConstMemoryStream	memory(buffer, size);
					if (!_CheckEffectFileHeader(memory, ctl, purePath.View(), headerChecked))
					{
						Mem::_RawFree(buffer);
						return nullptr;
					}
					file = context->LoadFile(memory, purePath.View(), false, ctl.m_Messages);
					Mem::_RawFree(buffer);
				}
			}
		}
		// Also reached when there is no file system, or when the file could not be opened or
		// buffered.
		if (file == nullptr)
		{
			QW_LOG(LogLevel_Error, Particles::LogClass(), "Could not load effect file \"%s\"", path.Data() != nullptr ? path.Data() : "");
			return nullptr;
		}
		// Works on a copy, so the caller's record stays as it was. Only a fully checked binary
		// header lifts the later checks; a text file keeps the original restrictions.
		SEffectLoadCtl	local = ctl;
		if (headerChecked)
			local.MakePermissive();
		PParticleEffect	effect = LoadFromBaseObjectFile(file, local, buildVersion);
		// The file was loaded by this call, so it is unloaded again when no effect comes out of
		// it.
		if (effect == nullptr)
			file->Unload();
		return effect;
	}

	PParticleEffect	CParticleEffect::Load(CConstMemoryStream &stream, const CString &path, const SEffectLoadCtl &ctl, HBO::CContext *context, CStringView buildVersion)
	{
		CEffectCallContext	note(path);
		if (context == nullptr)
			context = HBO::DefaultContext();
		if (context == nullptr)
			return nullptr;
		CString	purePath = path;
		CFilePath::Purify(purePath);
		SEffectLoadCtl	local = ctl;
		// Looked up before loading, because afterwards a file kept from earlier could not be told
		// from a newly read one. An empty path is not looked up.
		const PBaseObjectFile	registered = purePath.Empty() ? PBaseObjectFile() : context->FindFile_Pure(purePath.View());
		if (!ctl.FullyPermissive())
		{
			bool	headerChecked = false;
			if (!_CheckEffectFileHeader(stream, ctl, purePath.View(), headerChecked))
				return nullptr;
			// The checks passed on the stream's header stand for the loaded file
			// only when the file is read from this stream: a file already
			// registered under the path comes back unread, unless reloaded,
			// and is checked itself.
			if (headerChecked && (registered == nullptr || ctl.m_Reload))
				local.MakePermissive();
		}
		PBaseObjectFile	file = context->LoadFile(stream, purePath.View(), ctl.m_Reload, ctl.m_Messages);
		// A reload that could not read the bytes keeps the registered file:
		// that is the old effect, not what the stream holds.
		if (file == nullptr || (ctl.m_Reload && file == registered))
		{
			QW_LOG(LogLevel_Error, Particles::LogClass(), "Could not load effect file from raw memory stream. (Asset \"%s\")", purePath.Data() != nullptr ? purePath.Data() : "");
			return nullptr;
		}
		return LoadFromBaseObjectFile(file, local, buildVersion);
	}

	// The last stage of both Load functions: checks the file unless the record is fully
	// permissive, finds its effect, picks a compile cache, compares coordinate systems and
	// prepares the layer graph. A null return means refusal or no effect found; unloading the file
	// is left to the caller.
	PParticleEffect	CParticleEffect::LoadFromBaseObjectFile(const PBaseObjectFile &file, const SEffectLoadCtl &ctl, CStringView buildVersion)
	{
		if (file == nullptr)
			return nullptr;
		CCallContext	note("Asset", file->Path().Data() != nullptr ? file->Path().Data() : "");
		CCallContext::Push(&note);
		// Declared after the note, so it is destroyed first and pops the note while that still
		// exists, on every return path.
		struct SPop { CCallContext *m_Note; ~SPop() { CCallContext::Pop(m_Note); } }	pop{ &note };

		const char	*path = PathOrNone(file->Path().View());
		if (!ctl.FullyPermissive())
		{
			if (!CheckEncoding(ctl, file->LoadedFromBinary(), path))
				return nullptr;
			if (!ctl.m_AllowUnbaked && file->Generator() != kGeneratorBake)
			{
				QW_LOG(LogLevel_Error, Particles::LogClass(), kUnbaked, path);
				return nullptr;
			}
			if (!_CheckEffectFileVersion(file->FormatVersion(), ctl, file->Path().View()))
				return nullptr;
		}
		if (m_Handler == nullptr)
			return nullptr;
		PParticleEffect	effect = HBO::Cast<CParticleEffect>(file->FindFirstObjectOfClass(m_Handler).Get());
		if (effect == nullptr)
			return nullptr;

		// Picks the cache by exact name. With caches A and B, asking for B takes index 1, asking
		// for C is refused with both names listed, and asking for no name takes index 0 unless
		// some cache has an empty name.
		SCompileCacheInfo	chosen;
		const u32	cacheCount = CompileCacheCount(effect.Get());
		bool		found = false;
		for (u32 i = 0; i < cacheCount && !found; ++i)
		{
			SCompileCacheInfo	info = CompileCacheAt(effect.Get(), i);
			// A null element reports an empty name, which would match an empty buildVersion; the
			// null test keeps it from being chosen here.
			if (info.m_Cache != nullptr && info.m_Name.View() == buildVersion)
			{
				chosen = info;
				found = true;
			}
		}
		if (!found)
		{
			// An effect without any cache still loads, even when a build version was named: chosen
			// stays empty and the coordinate check below is skipped.
			if (cacheCount == 0)
			{
				if (!ctl.m_AllowUnbaked)
					QW_LOG(LogLevel_Warning, Particles::LogClass(),
						   "Loading a baked effect file which contains an unbaked layer-graph. Will cause expensive runtime recompilations. (Asset \"%s\")", path);
			}
			else if (!buildVersion.Empty())
			{
				CString	list;
				for (u32 i = 0; i < cacheCount; ++i)
				{
					const SCompileCacheInfo	info = CompileCacheAt(effect.Get(), i);
					const CString			item = CString::Format("%s\"%s\"", i == 0 ? "" : ", ", info.m_Name.Data() != nullptr ? info.m_Name.Data() : "");
					list.AppendString(item);
				}
				const CString	name(buildVersion);
				QW_LOG(LogLevel_Error, Particles::LogClass(),
					   "Couldn't load effect with build version name '%s'. The effect only contains the following build versions: %s. (Asset \"%s\")",
					   name.Data() != nullptr ? name.Data() : "", list.Data() != nullptr ? list.Data() : "", path);
				return nullptr;
			}
			else
			{
				// The first element may itself be null, which is then treated like an effect
				// without caches.
				chosen = CompileCacheAt(effect.Get(), 0);
				if (chosen.m_Cache == nullptr && !ctl.m_AllowUnbaked)
					QW_LOG(LogLevel_Warning, Particles::LogClass(),
						   "Loading a baked effect file which contains an unbaked layer-graph. Will cause expensive runtime recompilations. (Asset \"%s\")", path);
			}
		}
		// Only a real cache carries axes to compare; the zeros of an empty record say nothing
		// about the effect.
		if (chosen.m_Cache != nullptr && !ctl.m_IgnoreCoordinateSystem)
		{
			const EAxis	*current = CCoordinateFrame::AxisSystem(CCoordinateFrame::GlobalFrame());
			if (current[0] != chosen.m_Axes[0] || current[1] != chosen.m_Axes[1] || current[2] != chosen.m_Axes[2])
			{
				const CString	currentText = _CoordinateSystemToString(current[0], current[1], current[2]);
				const CString	effectText = _CoordinateSystemToString(chosen.m_Axes[0], chosen.m_Axes[1], chosen.m_Axes[2]);
				QW_LOG(LogLevel_Error, Particles::LogClass(),
					   "Loading an effect file baked for a different coordinate system. Current coordinate system: %s, Effect coordinate system: %s (Asset \"%s\")",
					   currentText.Data(), effectText.Data(), path);
				// The refusal record is optional and is filled only for this cause, so a caller
				// can tell a coordinate mismatch from other null returns and see both axis
				// triples.
				if (ctl.m_Refusal != nullptr)
				{
					ctl.m_Refusal->m_OtherCoordinateSystem = true;
					for (u32 i = 0; i < 3; ++i)
					{
						ctl.m_Refusal->m_CurrentAxes[i] = current[i];
						ctl.m_Refusal->m_EffectAxes[i] = chosen.m_Axes[i];
					}
				}
				return nullptr;
			}
		}
		// The cache may be null here. Neither this result nor that of the connection map load is
		// looked at, so the effect is returned whatever they answer.
		PrepareLayerGraph(effect.Get(), chosen.m_Cache);
		if (ctl.m_LoadConnectionMap)
			LoadEffectConnectionMap(effect.Get(), buildVersion);
		return effect;
	}
}
