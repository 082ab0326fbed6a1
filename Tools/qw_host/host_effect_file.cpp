#include "host_effect_file.h"

#include "ps_project_settings.h"

#include "hbo_context.h"
#include "hbo_serializer_text.h"
#include "kr_chartables.h"
#include "kr_mem.h"
#include "kr_message_stream.h"
#include "kr_path.h"
#include "kr_resources.h"
#include "kr_string_utils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace QwHost
{
	namespace
	{
		// The reason a file of that mode is no `kind`; empty for a regular file.
		CString	_NotARegularFile(mode_t mode, const char *kind)
		{
			if (S_ISREG(mode))
				return CString();
			if (S_ISDIR(mode))
				return CString::Format("is a folder, not %s", kind);
			return CString("is not a regular file (a pipe, a device or a socket)");
		}

		bool	_ResolveAsFarAsItExists(const char *path, CString &out);

		// The resolved root a project in `folder` names with `rootDir`; false
		// when it is absolute or climbs above the folder, the reason then in
		// `outWhy`. A root that does not exist yet is resolved as far as it
		// exists, `outMissing` set: it is the root only of a path to be made
		// below it (a bake's output).
		bool	_ProjectRoot(const CString &folder, const CString &rootDir, CString &outRoot, bool &outMissing, CString &outWhy)
		{
			outMissing = false;
			CString	relative(rootDir);
			CFilePath::Purify(relative);
			const char	*refused = CFilePath::IsAbsolute(relative.View()) ? "is absolute" :
								   CFilePath::ClimbsAboveRoot(relative.View()) ? "leads above the project's folder" : nullptr;
			char	resolved[PATH_MAX];
			if (refused == nullptr)
			{
				CString	root(folder);
				if (!relative.Empty())
					CFilePath::JoinString(root, relative);
				if (realpath(root.Data(), resolved) != nullptr)
					outRoot = CString(resolved);
				else if (errno == ENOENT && _ResolveAsFarAsItExists(root.Data(), outRoot))
					outMissing = true;
				else
					refused = strerror(errno);
			}
			if (refused != nullptr)
			{
				outWhy = CString::Format("its root \"%s\" %s", rootDir.Data(), refused);
				return false;
			}
			return true;
		}

		// The path of `full` below the folder `root` (both resolved), or empty
		// when it does not lie below it.
		CString	_PathBelow(const CString &root, const CString &full)
		{
			const CStringView	r = root.View();
			const CStringView	f = full.View();
			const u32			prefix = r.Length() == 1 ? 0 : r.Length();		// "/" holds everything
			if (f.Length() <= prefix + 1 || memcmp(f.Data(), r.Data(), prefix) != 0 || f[prefix] != '/')
				return CString();
			return CString(CStringView(f.Data() + prefix + 1, f.Length() - prefix - 1));
		}

		// The reader's message for a link it left empty: a UID that names no
		// object of the file (one it dropped, a section whose class is
		// misspelt say). An error, or a warning where the field's class copes
		// with it; either way a project's settings lost it.
		bool	_LinkLeftEmpty(const CMessageStream::SMessage &m)
		{
			return m.m_Level >= CMessageStream::Level_Warning && HBO::IsUnresolvedLinkMessage(m.m_Text.View());
		}

		// What a project file lost in its read: a value the reader could not
		// read (an error: the field keeps its default) or a link it left
		// empty (a default section takes the dropped one's place). Either way
		// its settings are not the pack's.
		bool	_LostInTheRead(const CMessageStream &messages)
		{
			bool	lost = messages.HasErrors();
			for (u32 i = 0; i < messages.Count() && !lost; ++i)
				lost = _LinkLeftEmpty(messages[i]);
			return lost;
		}

		// A project file met on the search, checked before it is applied.
		struct SProjectCheck
		{
			const CString	&m_Folder;			// the project file's
			const CString	&m_ProjectFile;
			const CString	&m_Full;			// the effect's path
			FILE			*m_Warnings;
			bool			m_Apply;
			const CMessageStream	&m_Messages;	// the reader's so far
			CString			m_Root;				// set when the root holds the effect
			CString			m_Name;
			SPackSettings	m_Settings;
			CString			m_PassedOver;		// why it is passed over, when it is
		};

		// The constants' "Name=value" lines, by name, each name's first item.
		CString	_ConstantLines(TMemoryView<const SProjectConstant> table)
		{
			TArray<const SProjectConstant*>	first;
			for (const SProjectConstant &constant : table)
			{
				bool	seen = constant.m_Name.Empty();
				for (u32 i = 0; i < first.Count() && !seen; ++i)
					seen = first[i]->m_Name == constant.m_Name;
				if (!seen)
					first.PushBack(&constant);
			}
			for (u32 i = 1; i < first.Count(); ++i)		// a project holds a few
			{
				for (u32 j = i; j > 0 && strcmp(first[j - 1]->m_Name.Data(), first[j]->m_Name.Data()) > 0; --j)
					std::swap(first[j - 1], first[j]);
			}
			CString	lines;
			for (const SProjectConstant *constant : first)
				lines.AppendString(CString::Format("%s=%u\n", constant->m_Name.Data(), constant->m_Value));
			return lines;
		}

		float	_NonNegative(float v) { return v > 0.0f ? v : 0.0f; }		// NaN gives 0 too

		// What the project's Apply makes a play run under: the frame and unit
		// the Scene section makes global (an id outside the frames or units,
		// or custom axes that are no axis system, leave the process's
		// default), the distances CProjectSettingsLOD::FillLODSettings puts
		// into the LOD record (in metres here: the unit is compared on its
		// own), and the teleport distance as the scene parameters keep it
		// (a negative or NaN one is none).
		SPackSettings	_PackSettings(const CProjectSettings &settings)
		{
			SPackSettings	out;
			if (const CProjectSettingsLOD *lod = settings.m_LOD.Get())
			{
				const float	a = _NonNegative(lod->m_MinDistance);
				const float	b = _NonNegative(lod->m_MaxDistance);
				out.m_LODNear = _NonNegative(lod->m_MinMinDistance);
				out.m_LODMin = a < b ? a : b;
				out.m_LODMax = a < b ? b : a;
			}
			if (const CProjectSettingsConstants *constants = settings.m_Constants.Get())
				out.m_Constants = _ConstantLines(constants->ConstantTable());
			if (const CProjectSettingsFeatures *features = settings.m_Features.Get())
				out.m_SpatialLayers = features->m_EnableSpatialLayers;
			const CProjectSettingsScene	*scene = settings.m_Scene.Get();
			if (scene == nullptr)
				return out;
			const float	teleport = scene->m_MaxDistanceBeforeTeleport;
			out.m_TeleportDistance = teleport >= 0.0f ? teleport : __builtin_huge_valf();
			const s32	frame = scene->m_CoordinateFrame;
			if (frame == s32(User_Frame_0))
			{
				const SAxisSystem	custom(EAxis(u32(scene->m_CoordinateFrameAxisX)), EAxis(u32(scene->m_CoordinateFrameAxisY)), EAxis(u32(scene->m_CoordinateFrameAxisZ)));
				if (custom.Valid())
					out.m_Axes = custom;
			}
			else if (frame >= 0 && frame < s32(__MaxBuiltinCoordinateFrames))
				out.m_Axes = CCoordinateFrame::AxisSystemOf(ECoordinateFrame(frame));
			if (scene->m_DistanceUnits >= 0 && scene->m_DistanceUnits < s32(Units::Distance_Count))
				out.m_DistanceUnit = u32(scene->m_DistanceUnits);
			return out;
		}

		bool	_CheckProject(void *user, const CProjectSettings &settings)
		{
			SProjectCheck	&check = *static_cast<SProjectCheck*>(user);
			const CString	&rootDir = settings.m_General->m_RootDir;
			CString			root;
			bool			missing = false;
			CString			why;
			bool			holdsNot = false;
			if (_ProjectRoot(check.m_Folder, rootDir, root, missing, why))
			{
				check.m_Name = _PathBelow(root, check.m_Full);
				if (!check.m_Name.Empty())
				{
					check.m_Root = root;
					check.m_Settings = _PackSettings(settings);
					// A value the reader could not read, or a link it left
					// empty: those are not the pack's settings.
					return check.m_Apply && !_LostInTheRead(check.m_Messages);
				}
				// As unusable as the other roots: the effect is compiled
				// without the project's settings and constants.
				holdsNot = !missing;
				why = CString::Format("its root \"%s\" %s", rootDir.Data(), missing ? "does not exist" : "does not hold it");
			}
			check.m_PassedOver = CString::Format("the project \"%s\" above it is passed over: %s", check.m_ProjectFile.Data(), why.Data());
			if (check.m_Warnings != nullptr)
			{
				const CString	said = holdsNot ? CString::Format("its root \"%s\" does not hold the effect", rootDir.Data()) : why;
				fprintf(check.m_Warnings, "qw_host: warning: the project \"%s\" is passed over: %s\n", check.m_ProjectFile.Data(), said.Data());
			}
			return false;
		}

		// The statement `name = value` of the field `name` in an object
		// file's text, as written (the first one there); the name alone when
		// it is not found.
		CString	_Statement(const TArray<u8> &bytes, const CString &name)
		{
			const char		*text = reinterpret_cast<const char*>(bytes.Data());
			const u32		size = bytes.Count();
			const u32		length = name.Length();
			for (u32 at = 0; length != 0 && at + length < size; ++at)
			{
				const bool	starts = at == 0 || !Strings::IsIdentChar(text[at - 1]);
				if (!starts || memcmp(text + at, name.Data(), length) != 0 || Strings::IsIdentChar(text[at + length]))
					continue;
				u32	p = at + length;
				while (p < size && (text[p] == ' ' || text[p] == '\t'))
					++p;
				if (p >= size || text[p] != '=')
					continue;
				u32	end = p + 1;
				while (end < size && text[end] != ';' && text[end] != '\n' && text[end] != '\r')
					++end;
				CString	statement(CStringView(text + at, end - at));
				return statement;
			}
			return name;
		}

		// `path` made absolute and resolved as far as it exists, the rest
		// (folders and a file to be made) joined to it; false when no part of
		// it resolves.
		bool	_ResolveAsFarAsItExists(const char *path, CString &out)
		{
			CString	head(path);
			if (!CFilePath::IsAbsolute(head.View()))
			{
				char	cwd[PATH_MAX];
				if (getcwd(cwd, sizeof(cwd)) == nullptr)
					return false;
				head = CString(cwd) + "/" + head;
			}
			CString	tail;
			char	resolved[PATH_MAX];
			while (realpath(head.Data(), resolved) == nullptr)
			{
				if (errno != ENOENT || head == "/")
					return false;
				const CStringView	folder = CFilePath::DirectoryView(head.View());
				if (folder.Length() >= head.Length())		// no shorter: nothing left to try
					return false;
				const CString	last(CFilePath::FilenameView(head.View()));
				tail = tail.Empty() ? last : last + "/" + tail;
				head = folder.Empty() ? CString("/") : CString(folder);
			}
			out = CString(resolved);
			if (!tail.Empty())
				CFilePath::JoinString(out, tail);
			// What does not exist holds no link: ".." in it is taken as written.
			CFilePath::Purify(out);
			return true;
		}
	}

	CString	FrameName(const SAxisSystem &axes)
	{
		for (u32 f = 0; f < __MaxBuiltinCoordinateFrames; ++f)
		{
			if (CCoordinateFrame::AxisSystemOf(ECoordinateFrame(f)) == axes)
				return CString(CCoordinateFrame::FrameName(ECoordinateFrame(f)));
		}
		return "custom axes " + CCoordinateFrame::AxisLetters(axes.m_Axes);
	}

	bool	SPackSettings::operator==(const SPackSettings &o) const
	{
		return m_Axes == o.m_Axes && m_DistanceUnit == o.m_DistanceUnit && m_LODNear == o.m_LODNear && m_LODMin == o.m_LODMin &&
			   m_LODMax == o.m_LODMax && m_TeleportDistance == o.m_TeleportDistance;
	}

	CString	SPackSettings::Describe(const SPackSettings &other) const
	{
		const CString	frame = FrameName(m_Axes);
		CString			text = CString::Format("%s, unit %s", frame.Data(), Units::DistanceUnit(m_DistanceUnit).m_Name);
		if (m_LODNear != other.m_LODNear || m_LODMin != other.m_LODMin || m_LODMax != other.m_LODMax)
			text.AppendString(CString::Format(", LOD distances near %g, min %g, max %g m", m_LODNear, m_LODMin, m_LODMax));
		if (m_TeleportDistance != other.m_TeleportDistance)
		{
			text.AppendString(m_TeleportDistance == __builtin_huge_valf() ? CString(", no teleport distance") :
							  CString::Format(", teleport distance %g", m_TeleportDistance));
		}
		return text;
	}

	namespace
	{
		// The value of `name` in "Name=value" lines; false when they lack it.
		bool	_ConstantValue(const TArray<CString> &lines, const CString &name, CString &out)
		{
			for (const CString &line : lines)
			{
				const char	*equals = strchr(line.Data(), '=');
				if (equals != nullptr && u32(equals - line.Data()) == name.Length() && memcmp(line.Data(), name.Data(), name.Length()) == 0)
				{
					out = CString(equals + 1);
					return true;
				}
			}
			return false;
		}
	}

	bool	SPackSettings::SameCompile(const SPackSettings &o) const
	{
		return m_SpatialLayers == o.m_SpatialLayers && m_Constants == o.m_Constants;
	}

	CString	SPackSettings::DescribeCompile(const SPackSettings &other) const
	{
		CString	text;
		const auto	add = [&text](const CString &part) { text.AppendString(text.Empty() ? part : ", " + part); };
		TArray<CString>	mine, theirs;
		Strings::Split(m_Constants, '\n', mine);
		Strings::Split(other.m_Constants, '\n', theirs);
		for (const TArray<CString> *list : { &mine, &theirs })
		{
			for (const CString &line : *list)
			{
				const char	*equals = strchr(line.Data(), '=');
				if (equals == nullptr)
					continue;
				const CString	name(CStringView(line.Data(), u32(equals - line.Data())));
				CString			value, otherValue;
				const bool		has = _ConstantValue(mine, name, value);
				const bool		otherHas = _ConstantValue(theirs, name, otherValue);
				// Each name once: from the first list that holds it.
				if ((list == &theirs && has) || (has == otherHas && value == otherValue))
					continue;
				add(has ? CString::Format("constant %s = %s", name.Data(), value.Data()) : CString::Format("no constant %s", name.Data()));
			}
		}
		if (m_SpatialLayers != other.m_SpatialLayers)
			add(CString(m_SpatialLayers ? "spatial layers on" : "spatial layers off"));
		return text;
	}

	CString	DescribePack(const CString &folder, const CString &projectFile, const CString &passedOver)
	{
		if (!projectFile.Empty())
			return CString::Format("the project \"%s\", root \"%s\"", projectFile.Data(), folder.Data());
		if (passedOver.Empty())
			return CString::Format("no project: its pack is its folder \"%s\"", folder.Data());
		return CString::Format("no project: its pack is its folder \"%s\"; %s", folder.Data(), passedOver.Data());
	}

	namespace
	{
		// The statements of the fields the reader's errors name (`links`
		// false: the values it could not read) or its messages for links it
		// left empty (`links` true), ", " between them.
		CString	_NamedStatements(const TArray<u8> &bytes, const CMessageStream &messages, bool links)
		{
			static constexpr const char	kField[] = "field \"";
			static constexpr const char	kKept[] = " (the field keeps its default)";
			CString	list;
			for (u32 i = 0; i < messages.Count(); ++i)
			{
				const CString	&text = messages[i].m_Text;
				const bool		named = _LinkLeftEmpty(messages[i]) ? links : !links && messages[i].m_Level >= CMessageStream::Level_Error;
				const char		*field = named ? strstr(text.Data(), kField) : nullptr;
				const char		*end = field != nullptr ? strchr(field + sizeof(kField) - 1, '"') : nullptr;
				if (end == nullptr)
					continue;
				const CString	name(CStringView(field + sizeof(kField) - 1, u32(end - field - (sizeof(kField) - 1))));
				// The reader quotes the statement it rejected: that one, not the
				// first of that name in the file.
				const CString	said = ": " + name + " = ";
				const char		*statement = strstr(end, said.Data());
				const char		*kept = statement != nullptr ? strstr(statement, kKept) : nullptr;
				if (!list.Empty())
					list.AppendString(CString(", "));
				list.AppendString(kept != nullptr ? CString(CStringView(statement + 2, u32(kept - statement - 2))) : _Statement(bytes, name));
			}
			return list;
		}
	}

	CString	UnreadValues(const TArray<u8> &bytes, const CMessageStream &messages)
	{
		return _NamedStatements(bytes, messages, false);
	}

	CString	LostLinks(const CMessageStream &messages)
	{
		static constexpr const char	kField[] = ": field \"";
		static constexpr const char	kEnd[] = " links no object";
		TArray<CString>	said;
		CString			list;
		for (u32 i = 0; i < messages.Count(); ++i)
		{
			const CMessageStream::SMessage	&m = messages[i];
			if (m.m_Level < CMessageStream::Level_Error || !HBO::IsUnresolvedLinkMessage(m.m_Text.View()))
				continue;
			// "Unresolved object UID=<uid>: field "F" of C $<uid>[ in "path"] links no object ..."
			const char	*text = m.m_Text.Data();
			const char	*uid = text + sizeof(HBO::kUnresolvedLinkMessage) - 1;
			const char	*field = strstr(uid, kField);
			const char	*end = field != nullptr ? strstr(field, kEnd) : nullptr;
			const char	*in = field != nullptr ? strstr(field, " in \"") : nullptr;
			if (end == nullptr)
				continue;
			if (in != nullptr && in < end)
				end = in;
			const CString	item = CString::Format("$%.*s in %.*s", int(field - uid), uid, int(end - field - 2), field + 2);
			if (said.Contains(item))
				continue;		// once: a file may be read twice
			said.PushBack(item);
			if (!list.Empty())
				list.AppendString(CString(", "));
			list.AppendString(item);
		}
		return list;
	}

	bool	CheckRegularFile(const char *path, FILE *errors, const char *kind)
	{
		struct stat	st;
		if (stat(path, &st) != 0)
		{
			const int	error = errno;
			struct stat	link;
			const bool	dangling = error == ENOENT && lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
			fprintf(errors, "qw_host: error: cannot read \"%s\": %s%s\n", path, strerror(error), dangling ? " (a link to no file)" : "");
			return false;
		}
		const CString	reason = _NotARegularFile(st.st_mode, kind);
		if (!reason.Empty())
		{
			fprintf(errors, "qw_host: error: \"%s\" %s\n", path, reason.Data());
			return false;
		}
		return true;
	}

	bool	ReadRegularFile(const char *path, TArray<u8> &out, CString *outWhy)
	{
		// What a message says: why it cannot be read, or what the path is.
		const auto	cannotRead = [path, outWhy](const char *why)
		{
			if (outWhy != nullptr)
				*outWhy = CString::Format("cannot read \"%s\": %s", path, why);
			return false;
		};
		const auto	tooLarge = [path, outWhy]()
		{
			if (outWhy != nullptr)
				*outWhy = CString::Format("cannot read \"%s\": larger than %u bytes", path, kMaxEffectBytes);
			return false;
		};
		const int	fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		struct stat	st;
		if (fd < 0 || fstat(fd, &st) != 0)
		{
			const int	error = errno;
			if (fd >= 0)
				close(fd);
			return cannotRead(strerror(error));
		}
		const CString	reason = _NotARegularFile(st.st_mode, "an effect file");
		if (!reason.Empty())
		{
			close(fd);
			if (outWhy != nullptr)
				*outWhy = CString::Format("\"%s\" %s", path, reason.Data());
			return false;
		}
		if (u64(st.st_size) > kMaxEffectBytes)
		{
			close(fd);
			return tooLarge();
		}
		FILE	*f = fdopen(fd, "rb");
		if (f == nullptr)
		{
			const int	error = errno;
			close(fd);
			return cannotRead(strerror(error));
		}
		bool	ok = true;
		bool	grown = false;
		u8		chunk[16384];
		size_t	n;
		while (ok && (n = fread(chunk, 1, sizeof(chunk), f)) > 0)
		{
			grown = out.Count() + n > kMaxEffectBytes;		// grown since the check
			ok = !grown && out.PushBack(TMemoryView<const u8>(chunk, u32(n))) != kInvalidIndex;
		}
		const bool	readError = ferror(f) != 0;
		fclose(f);
		if (grown)
			return tooLarge();
		if (!ok || readError)
			return cannotRead(readError ? "read error" : "out of memory");
		return true;
	}

	bool	ReadEffectFile(const char *path, TArray<u8> &out, FILE *errors, const char *kind)
	{
		if (!CheckRegularFile(path, errors, kind))
			return false;
		// Never blocking, should the path have become a pipe since: the open
		// file is checked again.
		CString	why;
		if (ReadRegularFile(path, out, &why))
			return true;
		if (why.Empty())	// no room left for the message itself
			fprintf(errors, "qw_host: error: cannot read \"%s\": out of memory\n", path);
		else
			fprintf(errors, "qw_host: error: %s\n", why.Data());
		return false;
	}

	CEffectFolder::~CEffectFolder()
	{
		Close();
	}

	void	CEffectFolder::Close()
	{
		if (m_Context != nullptr)
			Mem::Delete(m_Context);
		m_Context = nullptr;
		m_Manager = nullptr;
		if (m_Pack != nullptr)
			File::DefaultFileSystem()->UnmountPack(m_Pack.Get());
		m_Pack = nullptr;
		if (!m_ProjectFile.Empty() && !m_Beside)
			CProjectSettings::ResetGlobals();
		m_Beside = false;
		m_ProjectFile = CString();
		m_Name = CString();
		m_Folder = CString();
		m_Settings = SPackSettings();
	}

	bool	CEffectFolder::OpenBeside(const CEffectFolder &other, FILE *errors)
	{
		Close();
		m_Context = other.m_Manager != nullptr ? Mem::New<HBO::CContext>(other.m_Manager) : nullptr;
		if (m_Context == nullptr)
		{
			fprintf(errors, "qw_host: error: out of memory for a second load of \"%s\"\n", other.m_Name.Data());
			return false;
		}
		m_Beside = true;
		m_Manager = other.m_Manager;
		m_Name = other.m_Name;
		m_Folder = other.m_Folder;
		m_ProjectFile = other.m_ProjectFile;
		m_Settings = other.m_Settings;
		return true;
	}

	bool	CEffectFolder::_FindPack(const CString &full, bool apply, SEffectPack &out, FILE *errors, FILE *warnings)
	{
		// From the file's folder up to "/": the first project whose root
		// holds the file.
		CString	folder(CFilePath::DirectoryView(full.View()));
		CString	passedOver;
		for (;;)
		{
			if (folder.Empty())
				folder = CString("/");
			CString	projectFile(folder);
			CFilePath::JoinCStr(projectFile, CProjectSettings::kFileName);
			// Anything at the name is the folder's project, a link to nowhere
			// too: one that cannot be read fails the run, as passing it over
			// would play under the default frame and units, or another
			// project's.
			struct stat	st;
			if (lstat(projectFile.Data(), &st) == 0)
			{
				TArray<u8>	bytes;
				if (!ReadEffectFile(projectFile.Data(), bytes, errors, "a project file"))
					return false;
				CMessageStream	messages;
				SProjectCheck	check{ folder, projectFile, full, warnings, apply, messages, CString(), CString(), SPackSettings(), CString() };
				const CProjectSettings::ELoadAndApply	loaded = CProjectSettings::LoadAndApply(bytes.Data(), bytes.Count(), &_CheckProject, &check, &messages);
				if (loaded == CProjectSettings::LoadAndApply_NoContext)
				{
					fprintf(errors, "qw_host: error: out of memory for the project file \"%s\"\n", projectFile.Data());
					return false;
				}
				// A project whose root does not hold the file is passed over (said
				// by the check): its settings reach nothing, nor do the values it
				// could not read. The others' reader messages are said, naming the
				// file (its place on the disk, which the reader does not know).
				// A link the reader left empty fails the pack's own project:
				// said as an error.
				const bool	notItsPack = loaded != CProjectSettings::LoadAndApply_NotAProject && check.m_Name.Empty();
				for (u32 i = 0; !notItsPack && i < messages.Count(); ++i)
				{
					const CMessageStream::SMessage	&m = messages[i];
					const s32	level = _LinkLeftEmpty(m) ? s32(CMessageStream::Level_Error) : m.m_Level;
					if (level >= CMessageStream::Level_Warning && (warnings != nullptr || level >= CMessageStream::Level_Error))
						fprintf(level >= CMessageStream::Level_Error ? errors : warnings, "qw_host: %s: \"%s\": %s\n",
								level >= CMessageStream::Level_Error ? "error" : "warning", projectFile.Data(), m.m_Text.Str());
				}
				if (loaded == CProjectSettings::LoadAndApply_NotAProject)
				{
					fprintf(errors, "qw_host: error: \"%s\" is not a readable project file (truncated, corrupt or of another version)\n", projectFile.Data());
					return false;
				}
				// It loads, but without the values it could not read: it
				// fails as one that does not load, for the same reason.
				if (!notItsPack && _LostInTheRead(messages))
				{
					CString			values = UnreadValues(bytes, messages);
					const CString	links = _NamedStatements(bytes, messages, true);
					if (!values.Empty() && !links.Empty())
						values.AppendString(CString(", "));
					values.AppendString(links);
					fprintf(errors, "qw_host: error: the project file \"%s\" has values it cannot read: %s (the reader's messages are above); "
									"a pack whose settings are lost would bake and play under others\n",
							projectFile.Data(), values.Empty() ? "see above" : values.Data());
					return false;
				}
				if (!check.m_Name.Empty())
				{
					out.m_Folder = check.m_Root;
					out.m_Name = check.m_Name;
					out.m_ProjectFile = projectFile;
					out.m_Settings = check.m_Settings;
					out.m_PassedOver = CString();
					return true;
				}
				if (passedOver.Empty())
					passedOver = check.m_PassedOver;
			}
			if (folder == "/")
				break;
			folder = CString(CFilePath::DirectoryView(folder.View()));
		}
		// No project: the file's own folder.
		out.m_Folder = CString(CFilePath::DirectoryView(full.View()));
		if (out.m_Folder.Empty())
			out.m_Folder = CString("/");
		out.m_Name = CString(CFilePath::FilenameView(full.View()));
		out.m_ProjectFile = CString();
		out.m_Settings = SPackSettings();
		out.m_PassedOver = passedOver;
		return true;
	}

	bool	CEffectFolder::FindPack(const char *path, SEffectPack &out, FILE *errors, FILE *warnings)
	{
		CString	full;
		if (!_ResolveAsFarAsItExists(path, full))
		{
			fprintf(errors, "qw_host: error: cannot resolve \"%s\": %s\n", path, strerror(errno));
			return false;
		}
		return _FindPack(full, false, out, errors, warnings);
	}

	bool	CEffectFolder::Open(const char *path, FILE *errors)
	{
		Close();
		char	full[PATH_MAX];
		if (realpath(path, full) == nullptr)
		{
			fprintf(errors, "qw_host: error: cannot read \"%s\": %s\n", path, strerror(errno));
			return false;
		}
		SEffectPack	pack;
		if (!_FindPack(CString(full), true, pack, errors, errors))
			return false;
		m_Name = pack.m_Name;
		m_Folder = pack.m_Folder;
		m_ProjectFile = pack.m_ProjectFile;
		m_Settings = pack.m_Settings;
		IFileSystem	*fs = File::DefaultFileSystem();
		m_Pack = fs != nullptr ? fs->MountPack(m_Folder, CString(), true) : nullptr;
		m_Manager = m_Pack != nullptr ? CResourceManager::Instance() : nullptr;
		m_Context = m_Manager != nullptr ? Mem::New<HBO::CContext>(m_Manager) : nullptr;
		if (m_Context == nullptr)
		{
			fprintf(errors, "qw_host: error: cannot open the folder of \"%s\"\n", path);
			return false;
		}
		return true;
	}
}
