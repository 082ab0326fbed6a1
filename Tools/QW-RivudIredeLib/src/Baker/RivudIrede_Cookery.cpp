// The cookery: context and configuration, ovens and the extension map, the
// bakes, the gathering of dependencies.
#include "RivudIrede_Cookery.h"
#include "RivudIrede_BakeLog.h"
#include "RivudIrede_ObjectFiles.h"

#include "hbo_class_definition.h"
#include "hbo_file.h"
#include "hbo_module.h"
#include "kr_message_stream.h"
#include "kr_path.h"
#include "kr_resources.h"
#include "kr_chartables.h"
#include "kr_hash_murmur3.h"
#include "kr_string_unicode.h"
#include "kr_string_utils.h"
#include "kr_threads.h"

namespace Flarewisp
{
	namespace
	{
		// Linear search by exact text: two spellings of one path count as different, so the
		// callers purify a path before they ask.
		bool	ListHolds(const TArray<CString> &list, const CString &path)
		{
			for (const CString &entry : list)
			{
				if (entry == path)
					return true;
			}
			return false;
		}

		// Lookup, insertion and rehash must all use this one hash, or stored keys could no longer
		// be reached. It works on raw bytes, so letter case matters.
		u32		HashKey(CStringView key)
		{
			return CRawHasher_Murmur3::HashBytes(key.Data(), key.Length());
		}
	}

	CCookery::CCookery() = default;

	CCookery::~CCookery()
	{
		// Reset comes first because the configuration file may have been loaded through a
		// per-thread context; it is unloaded and released before those contexts are deleted.
		Reset();
		SetPerThreadContexts(false);
	}

	// Deletes the ovens, which the cookery owns, and forgets extensions, targets and the
	// configuration file. Flags, configuration path and contexts are kept. Oven pointers and
	// indices handed out earlier are invalid afterwards.
	void	CCookery::Reset()
	{
		for (COven *oven : m_Ovens)
			Mem::Delete(oven);
		m_Ovens.Clear();
		// The map's entries name destroyed ovens now.
		m_Buckets.Clear();
		m_ExtensionCount = 0;
		m_UsedBuckets = 0;
		m_Targets.Clear();
		if (m_ConfigFile != nullptr)
			m_ConfigFile->Unload();
		m_ConfigFile = nullptr;
		m_ConfigFileTimes = SFileTimes();
	}

	//----------------------------------------------------------------------------
	// Contexts

	void	CCookery::_DeleteThreadContexts()
	{
		// Files are unloaded before their context goes. The slots are nulled but kept, so
		// HBOContext can fill them again at the next use. Nothing here locks, so no other thread
		// may be using its context at this time.
		for (HBO::CContext *&context : m_ThreadContexts)
		{
			if (context != nullptr)
			{
				context->UnloadAllFiles();
				Mem::Delete(context);
			}
			context = nullptr;
		}
	}

	// The context is borrowed: the cookery does not delete it. Null is allowed and makes
	// HBOContext fall back to the default one.
	void	CCookery::SetHBOContext(HBO::CContext *context)
	{
		if (context == m_Context)
			return;
		m_Context = context;
		// Contexts made over the old one's environment: made again at next use.
		_DeleteThreadContexts();
	}

	bool	CCookery::SetPerThreadContexts(bool on)
	{
		// The contexts are deleted before the array is emptied or resized, while their pointers
		// are still at hand.
		_DeleteThreadContexts();
		if (!on)
		{
			m_ThreadContexts.Clean();
			m_PerThread = false;
			return true;
		}
		if (!m_ThreadContexts.Resize(kThreadContextSlots))
		{
			m_PerThread = false;
			return false;
		}
		// HBOContext takes a null slot to mean "not made yet", so the slots are cleared before the
		// mode is switched on.
		for (HBO::CContext *&context : m_ThreadContexts)
			context = nullptr;
		m_PerThread = true;
		return true;
	}

	// Gives the context the calling thread should load files with. With per-thread contexts on,
	// the thread's id picks a slot, which is filled on first use. No lock is needed, as a thread
	// touches only its own slot.
	HBO::CContext	*CCookery::HBOContext() const
	{
		HBO::CContext	*main = m_Context != nullptr ? m_Context : HBO::DefaultContext();
		if (!m_PerThread || main == nullptr)
			return main;
		const CThreadID	id = CCurrentThread::ThreadID();
		// Slots are limited in number; a thread whose id lies beyond them shares the main context.
		if (!id.Valid() || id.Value() >= m_ThreadContexts.Count())
			return main;
		HBO::CContext	*&slot = m_ThreadContexts[id.Value()];
		// The new context is built over the main one's resource manager, so both see the same
		// files while keeping their loaded objects apart.
		if (slot == nullptr)
			slot = Mem::New<HBO::CContext>(main->ResourceManager());
		// A context that cannot be made: the main one serves this thread.
		return slot != nullptr ? slot : main;
	}

	CResourceManager	*CCookery::HBOEnvironment() const
	{
		HBO::CContext	*context = HBOContext();
		return context != nullptr ? context->ResourceManager() : nullptr;
	}

	IFileSystem	*CCookery::FileSystem() const
	{
		HBO::CContext	*context = HBOContext();
		return context != nullptr ? context->FileSystem() : nullptr;
	}

	bool	CCookery::AddTarget(const CString &name, const CString &outputDir)
	{
		SBakeTarget	target;
		target.m_Name = name;
		target.m_OutputDir = outputDir;
		return m_Targets.PushBack(target) != kInvalidIndex;
	}

	// Loads the configured file and falls back to the default one when no path is set or loading
	// fails. A bad path is thus only a warning; false means there is no context or the default
	// file could not be made.
	bool	CCookery::TurnOn()
	{
		// Stays at its default unless a file found on disk fills it in below.
		m_ConfigFileTimes = SFileTimes();
		if ((m_Flags & BakeFlag_Quiet) == 0)
		{
			for (const SBakeTarget &target : m_Targets)
				CBakeLog::Get().Print(0, "    %7s ( %s )\n", target.m_Name.Str(), target.m_OutputDir.Str());
		}
		HBO::CContext	*context = HBOContext();
		IFileSystem		*fileSystem = FileSystem();
		if (context == nullptr)
			return false;
		PBaseObjectFile	file;
		if (!m_ConfigPath.Empty())
		{
			file = context->LoadFileFromPath(m_ConfigPath);
			if (file != nullptr)
			{
				if (fileSystem != nullptr)
					fileSystem->FileTimestamps(m_ConfigPath, m_ConfigFileTimes, false);
				CBakeLog::Get().PrintToFile(0, "successfully loaded configuration file \"%s\"\n", m_ConfigPath.Str());
			}
			else
				CBakeLog::Get().Print(1, "WARNING: could not load configuration file \"%s\" (config file paths passed with '-cfg=' are virtual)\n", m_ConfigPath.Str());
		}
		if (file == nullptr)
		{
			// No default file is the usual case, and no error: the in-memory
			// file is made without trying to open one that is not there.
			const CString	path(kDefaultConfigPath);
			// Without a file system nothing can exist on disk, which leads to the in-memory file.
			const bool		exists = fileSystem != nullptr && fileSystem->Exists(path, false);
			file = exists ? context->LoadOrCreateFileFromPath(path) : context->FindOrCreateFile(path);
			if (file == nullptr)
			{
				CBakeLog::Get().Print(2, "ERROR: failed creating default configuration file \"%s\"\n", path.Str());
				return false;
			}
			// exists can be true only with a file system at hand, so the pointer needs no further
			// test.
			if (exists)
				fileSystem->FileTimestamps(path, m_ConfigFileTimes, false);
			CBakeLog::Get().PrintToFile(0, "successfully loaded default configuration file \"%s\" (if file did not exist, it was created in memory)\n", path.Str());
		}
		m_ConfigFile = file;
		return true;
	}

	//----------------------------------------------------------------------------
	// Ovens and extensions

	u32		CCookery::AddOven(COven *oven)
	{
		// On success the cookery takes ownership and Reset will delete the oven; when
		// kInvalidIndex comes back, the oven still belongs to the caller. The index is what
		// AddExtension expects.
		if (oven == nullptr)
			return kInvalidIndex;
		const u32	index = m_Ovens.PushBack(oven);
		if (index == kInvalidIndex)
			return kInvalidIndex;
		oven->m_Cookery = this;
		// The oven gets the configuration file as it stands now, so TurnOn has to run first if its
		// defaults are to go into the loaded file.
		oven->CreateDefaultConfigIFN(m_ConfigFile);
		return index;
	}

	// Returns the bucket of a live key or kInvalidIndex. The key must already have its stored
	// form, lower case and no longer than kMaxExtensionLength, as nothing is converted here.
	u32		CCookery::_FindKey(CStringView key) const
	{
		const u32	count = m_Buckets.Count();
		if (count == 0 || key.Empty())
			return kInvalidIndex;
		// Steps 1, 2, 3... from the key's bucket: over a power-of-two table
		// they visit every bucket once within `count` probes.
		const u32	mask = count - 1;
		// With 32 buckets and a start at 5, the probes go to 5, 6, 8, 11 and so on, wrapped by the
		// mask.
		u32			b = HashKey(key) & mask;
		for (u32 step = 1; step <= count; ++step)
		{
			const SExtension	&entry = m_Buckets[b];
			// An empty bucket ends the search, since an insertion would have used it. A removed
			// one does not: the key may lie further along.
			if (entry.m_State == SExtension::State_Empty)
				return kInvalidIndex;
			if (entry.m_State == SExtension::State_Live && entry.m_Key.View() == key)
				return b;
			b = (b + step) & mask;
		}
		return kInvalidIndex;
	}

	bool	CCookery::_GrowExtensionsIFN()
	{
		// Kept at most half full (removed entries count: they lengthen probes).
		const u32	count = m_Buckets.Count();
		// Called before an insertion. With 32 buckets, 15 used ones still pass (31 <= 32) and the
		// new entry makes 16, exactly half; the next call finds 33 > 32 and rehashes.
		if (count >= 2 * m_UsedBuckets + 1)
			return true;
		// Removed entries go with the rehash: the table doubles only for live ones.
		u32	newCount = count;
		// With 16 used buckets out of 32 but only 10 of them live, 21 <= 32 holds and the size
		// stays; with 16 live ones it becomes 64. Starting at 32 and only doubling keeps the size
		// a power of two, which the masks need.
		if (count < 2 * m_ExtensionCount + 1)
		{
			newCount = count * 2 > 32 ? count * 2 : 32;
			while (newCount < 2 * m_ExtensionCount + 1)
				newCount *= 2;
		}
		// The new table is built aside, so a failed allocation leaves the old one whole.
		TArray<SExtension>	buckets;
		if (!buckets.Resize(newCount))
			return false;
		const u32	mask = newCount - 1;
		for (SExtension &entry : m_Buckets)
		{
			if (entry.m_State != SExtension::State_Live)
				continue;
			// The mask has changed, so each key is placed afresh. The new table holds no removed
			// entries and the keys are distinct, so the first empty bucket will do.
			u32	b = HashKey(entry.m_Key.View()) & mask;
			for (u32 step = 1; buckets[b].m_State != SExtension::State_Empty; ++step)
				b = (b + step) & mask;
			buckets[b] = std::move(entry);
		}
		m_Buckets = std::move(buckets);
		// The removed entries are gone, so used and live counts agree again.
		m_UsedBuckets = m_ExtensionCount;
		return true;
	}

	// Maps an extension to an oven. For one already known, replace decides whether oven and remap
	// are overwritten; if not, the old mapping stays and the call still succeeds.
	bool	CCookery::AddExtension(const CString &extension, u32 ovenIndex, const SOutputPathRemap &remap, bool replace)
	{
		COven	*oven = Oven(ovenIndex);
		if (oven == nullptr || extension.Empty())
			return false;
		// The key as it is stored; a longer extension would never be found.
		CString	key = Strings::ToLower(extension);
		if (key.Length() > kMaxExtensionLength)
			key = CString::FromBuffer(key.Data(), kMaxExtensionLength);
		const u32	found = _FindKey(key.View());
		if (found != kInvalidIndex)
		{
			if (replace)
			{
				m_Buckets[found].m_Oven = oven;
				m_Buckets[found].m_Remap = remap;
			}
			return true;
		}
		// Growing can move every entry, so the bucket is searched for only afterwards.
		if (!_GrowExtensionsIFN())
			return false;
		// The first free bucket along the key's probe (the key is not there).
		const u32	mask = m_Buckets.Count() - 1;
		u32			b = HashKey(key.View()) & mask;
		// Stops at a removed bucket as well as an empty one, so removed places are used again.
		for (u32 step = 1; m_Buckets[b].m_State == SExtension::State_Live; ++step)
			b = (b + step) & mask;
		SExtension	&entry = m_Buckets[b];
		// A removed bucket is already counted as used; counting it twice would bring the next
		// rehash too early.
		if (entry.m_State == SExtension::State_Empty)
			++m_UsedBuckets;
		entry.m_Key = key;
		entry.m_Oven = oven;
		entry.m_Remap = remap;
		entry.m_State = SExtension::State_Live;
		++m_ExtensionCount;
		return true;
	}

	void	CCookery::RemoveExtension(CStringView extension)
	{
		const u32	b = _FindKey(extension);
		if (b == kInvalidIndex)
			return;
		// Marked removed, not empty: keys that probed past it stay found.
		SExtension	&entry = m_Buckets[b];
		entry.m_Key = CString();
		entry.m_Oven = nullptr;
		entry.m_Remap = SOutputPathRemap();
		entry.m_State = SExtension::State_Removed;
		// Only the live count drops. m_UsedBuckets still includes this bucket until a rehash
		// discards it.
		--m_ExtensionCount;
	}

	bool	CCookery::HasExtension(CStringView extension) const
	{
		return _FindKey(extension) != kInvalidIndex;
	}

	// Looks up a path by its extension, shaped in a stack buffer just as AddExtension shapes its
	// keys: lower case, cut at kMaxExtensionLength. The two must stay in step. The pointer lasts
	// only until the table is next changed.
	const CCookery::SExtension	*CCookery::_FindExtension(CStringView path) const
	{
		const CStringView	extension = CFilePath::ExtensionView(path);
		if (extension.Empty())
			return nullptr;
		char		key[kMaxExtensionLength + 1];
		const u32	length = extension.Length() < kMaxExtensionLength ? extension.Length() : kMaxExtensionLength;
		for (u32 i = 0; i < length; ++i)
			key[i] = Strings::ToLowerChar(extension[i]);
		key[length] = '\0';
		const u32	b = _FindKey(CStringView(key, length));
		return b != kInvalidIndex ? &m_Buckets[b] : nullptr;
	}

	COven	*CCookery::FindOven(CStringView path) const
	{
		const SExtension	*entry = _FindExtension(path);
		return entry != nullptr ? entry->m_Oven : nullptr;
	}

	// Picks the output name in three steps: a file of unknown type keeps its name, a remap
	// registered with the extension decides next, and otherwise the oven does.
	CString	CCookery::RemapOutputPath(const CString &fileName) const
	{
		const SExtension	*entry = _FindExtension(fileName.View());
		if (entry == nullptr)
			return fileName;
		if (!entry->m_Remap.Empty())
			return entry->m_Remap.m_Function(entry->m_Remap.m_Object, fileName);
		return entry->m_Oven->GetOutputPath(fileName);
	}

	//----------------------------------------------------------------------------
	// Bakes

	bool	CCookery::BakeAsset(const CString &path, CMessageStream &messages, const SBakeDependencyDelegate &dependencies)
	{
		return BakeAssetForTargets(path, m_ConfigFile, messages, Targets(), dependencies);
	}

	bool	CCookery::BakeAsset(const CString &path, const PBaseObjectFile &configFile, CMessageStream &messages, const SBakeDependencyDelegate &dependencies)
	{
		return BakeAssetForTargets(path, configFile, messages, Targets(), dependencies);
	}

	bool	CCookery::BakeAssetForTargets(const CString &path, const PBaseObjectFile &configFile, CMessageStream &messages, CBakeTargets targets,
										  const SBakeDependencyDelegate &dependencies)
	{
		// The oven is chosen by the cleaned-up path and receives it too; the error below quotes
		// the path as the caller wrote it.
		CString	pure(path);
		CFilePath::Purify(pure);
		COven	*oven = FindOven(pure);
		if (oven == nullptr)
		{
			messages.Error("bake failed for \"%s\": Unknown asset type", path.Str());
			return false;
		}
		return oven->Bake(targets, pure, configFile, m_Flags, m_Folders, messages, dependencies);
	}

	// Bakes for all targets and prints the outcome to the log. A file without an oven counts as
	// success and prints nothing, unlike in BakeAssetForTargets, where it is an error.
	bool	CCookery::BakeAndReport(const CString &path, const PBaseObjectFile &configFile, const SBakeDependencyDelegate &dependencies)
	{
		CString	pure(path);
		CFilePath::Purify(pure);
		COven	*oven = FindOven(pure);
		if (oven == nullptr)
			return true;
		CBakeLog	&log = CBakeLog::Get();
		// Threads bake side by side: a report is printed whole once its bake ends.
		if (!m_PerThread)
			log.Print(0, "    [    ]- Baking asset \"%s\"", path.Str());
		CMessageStream	messages;
		const bool		ok = oven->Bake(Targets(), pure, configFile, m_Flags, m_Folders, messages, dependencies);
		// A skipped bake shows only in the text of its messages, so that wording must stay in step
		// with what the ovens write. A failed bake is not searched and keeps its FAIL tag.
		bool			skipped = false;
		for (u32 i = 0; i < messages.Count() && ok && !skipped; ++i)
			skipped = Strings::Contains(messages[i].m_Text.View(), CStringView("Skipped bake"), true);
		static const s32	kRed = 31, kYellow = 33, kBlue = 34, kGreen = 32;
		const char		*tag = !ok ? "FAIL" : skipped ? "SKIP" : " OK ";
		const s32		tagColour = !ok ? kRed : skipped ? kBlue : kGreen;
		const bool		colours = m_ReportColours == ReportColours_Always || (m_ReportColours == ReportColours_Auto && CBakeLog::StdoutIsTerminal());
		// Errors only, warnings too, or everything.
		const s32		threshold = m_Verbosity == 0 ? 2 : m_Verbosity == 1 ? 1 : 0;

		// Held across all the prints, so that reports from several threads do not mix.
		if (m_PerThread)
			log.Lock().Lock();
		// One buffer serves every coloured format in turn, so each must be printed before the next
		// is built.
		char	format[CBakeLog::kColouredFormatSize];
		log.Print(0, colours ? CBakeLog::Coloured(format, tagColour, "\r    [%s]") : "\r    [%s]", tag);
		log.Print(0, colours && !ok ? CBakeLog::Coloured(format, kRed, "- Baking asset \"%s\"\n") : "- Baking asset \"%s\"\n", path.Str());
		for (u32 i = 0; i < messages.Count(); ++i)
		{
			const s32	level = messages[i].m_Level;
			if (level < threshold)
				continue;
			const s32	colour = level >= 2 ? kRed : level == 1 ? kYellow : kBlue;
			log.Print(level, colours ? CBakeLog::Coloured(format, colour, "            %s\n") : "            %s\n", messages[i].m_Text.Str());
		}
		if (m_PerThread)
			log.Lock().Unlock();
		return ok;
	}

	//----------------------------------------------------------------------------
	// Dependencies

	TArray<CString>	*CCookery::_RefusedPathsOf(const TArray<CString> &list)
	{
		// A gathering is known by the address of its dependency list. A null result means none is
		// running for that list, and the callers use this to decide who expands new paths. The
		// lock guards the table of gatherings, not the lists themselves.
		CCriticalSectionScope	lock(m_GatheringsLock);
		for (const SGathering &g : m_Gatherings)
		{
			if (g.m_List == &list)
				return g.m_Refused;
		}
		return nullptr;
	}

	// Only the two addresses are stored, so both arrays must stay in place until _EndGathering.
	// False means the entry could not be added, and then there is nothing to end.
	bool	CCookery::_BeginGathering(const TArray<CString> &list, TArray<CString> &refusedPaths)
	{
		SGathering	g;
		g.m_List = &list;
		g.m_Refused = &refusedPaths;
		CCriticalSectionScope	lock(m_GatheringsLock);
		return m_Gatherings.PushBack(g) != kInvalidIndex;
	}

	void	CCookery::_EndGathering(const TArray<CString> &list)
	{
		CCriticalSectionScope	lock(m_GatheringsLock);
		for (u32 i = m_Gatherings.Count(); i-- > 0; )
		{
			if (m_Gatherings[i].m_List == &list)
			{
				m_Gatherings.RemoveUnordered(i);
				return;
			}
		}
	}

	// If "a" brings in "b" and "c", and "c" refers back to "b", the repeat is not appended because
	// AddAssetDependency checks the list first; this is what ends cycles. The count is read again
	// on each turn to take in new entries. Results of the ovens are not reported here.
	void	CCookery::_ExpandFrom(u32 first, TArray<CString> &dependencies)
	{
		// The list is the work list: every path appended while a path is
		// expanded is expanded in its turn, each once.
		for (u32 i = first; i < dependencies.Count(); ++i)
		{
			const CString	path = dependencies[i];		// a copy: the list grows meanwhile
			COven			*oven = FindOven(path);
			if (oven != nullptr)
				oven->GetAssetDependencies(Targets(), path, m_ConfigFile, dependencies, TMemoryView<const CStringView>());
		}
	}

	// Appends what the asset needs, directly and through others, but does not add the asset
	// itself. An unknown type has no dependencies and succeeds. The result is that of the asset's
	// own oven only.
	bool	CCookery::GetAssetDependencies(const CString &path, TArray<CString> &dependencies, TMemoryView<const CStringView> extra)
	{
		CString	pure(path);
		CFilePath::Purify(pure);
		COven	*oven = FindOven(pure);
		if (oven == nullptr)
			return true;
		// Asked from inside a running gathering of the same list: that one
		// expands what this appends.
		if (_RefusedPathsOf(dependencies) != nullptr)
			return oven->GetAssetDependencies(Targets(), pure, m_ConfigFile, dependencies, extra);
		TArray<CString>	refused;
		const bool		registered = _BeginGathering(dependencies, refused);
		// Entries the caller already had are left alone; expansion starts with the first one
		// appended here.
		const u32		first = dependencies.Count();
		const bool		ok = oven->GetAssetDependencies(Targets(), pure, m_ConfigFile, dependencies, extra);
		_ExpandFrom(first, dependencies);
		// Must happen before refused goes out of scope, as the gathering holds its address.
		if (registered)
			_EndGathering(dependencies);
		return ok;
	}

	// Adds one path to the list, without duplicates. Empty, repeated and refused paths count as
	// success; false means the list could not grow. Ovens are expected to report their
	// dependencies through here, as it is this check that keeps the list unique.
	bool	CCookery::AddAssetDependency(const CString &path, TArray<CString> &dependencies, const char *kind)
	{
		CString	pure(path);
		CFilePath::Purify(pure);
		if (pure.Empty())
			return true;
		TArray<CString>	*refused = _RefusedPathsOf(dependencies);
		// Absolute paths and ones such as "../x" are refused with a warning. Within a gathering
		// the refused list limits this to one warning for each path.
		if (CFilePath::IsAbsolute(pure.View()) || CFilePath::ClimbsAboveRoot(pure.View()))
		{
			if (refused != nullptr)
			{
				if (ListHolds(*refused, pure))
					return true;
				refused->PushBack(pure);
			}
			CBakeLog::Get().Print(1, "[%s] dependency \"%s\" lies outside the pack root: ignored\n", kind != nullptr ? kind : "Cookery", path.Str());
			return true;
		}
		if (ListHolds(dependencies, pure))
			return true;
		const u32	index = dependencies.PushBack(pure);
		if (index == kInvalidIndex)
			return false;
		// Within a gathering the path is only appended, since the running _ExpandFrom will reach
		// it; expanding here too would do the work twice.
		if (refused == nullptr)
		{
			// Outside any gathering: this path gathers its own at once.
			TArray<CString>	ownRefused;
			const bool		registered = _BeginGathering(dependencies, ownRefused);
			// Starts at the path just added, so it is expanded as well as everything it brings in.
			_ExpandFrom(index, dependencies);
			if (registered)
				_EndGathering(dependencies);
		}
		return true;
	}

	// Collects the paths held in an object file's dependency fields. Editor-only objects are
	// passed over unless BakeFlag_EditorObjects is set. A failure does not stop the walk; it only
	// shows in the result.
	bool	CCookery::GatherFileDependencies(const CBaseObjectFile &file, TArray<CString> &dependencies)
	{
		const bool	editorObjectsCount = (m_Flags & BakeFlag_EditorObjects) != 0;
		bool		ok = true;
		for (const PBaseObject &object : file.Objects())
		{
			if (object == nullptr || (!editorObjectsCount && BakeObjectFiles::IsEditorOnly(*object)))
				continue;
			for (u32 i = 0; i < object->FieldCount(); ++i)
			{
				const HBO::CFieldDefinition	*field = object->GetFieldDefinition(i);
				if (!BakeObjectFiles::IsDependencyField(*field))
					continue;
				const void	*data = object->FieldData(i);
				// The field data is untyped, so the casts depend on this test. Whatever is not
				// GenericType_String is read as CStringUnicode, which means IsDependencyField must
				// accept only those two kinds, single or array.
				if (field->Type().SubType() == HBO::GenericType_String)
				{
					if (!field->Type().IsArray())
						ok &= AddAssetDependency(*static_cast<const CString*>(data), dependencies);
					else
					{
						for (const CString &path : *static_cast<const HBO::TFieldArray<CString>*>(data))
							ok &= AddAssetDependency(path, dependencies);
					}
				}
				else if (!field->Type().IsArray())
					ok &= AddAssetDependency(static_cast<const CStringUnicode*>(data)->ToUTF8(), dependencies);
				else
				{
					for (const CStringUnicode &path : *static_cast<const HBO::TFieldArray<CStringUnicode>*>(data))
						ok &= AddAssetDependency(path.ToUTF8(), dependencies);
				}
			}
		}
		return ok;
	}
}
