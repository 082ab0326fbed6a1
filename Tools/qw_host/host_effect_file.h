// What the host reads an effect from: the file itself, read whole after
// checking that it is a regular file (a folder, a FIFO, a device or a socket
// is refused before any read, so nothing blocks on a pipe without a writer),
// and its pack, mounted read-only with an object context over the library's
// resource manager: the effect and the files it names (its materials)
// resolve inside that pack.
//
// The pack is the effect's source pack when it has one: the nearest
// "FlarewispProject.qwproj" in the effect's folder or a folder above it whose
// root (its General section's RootDir, joined to the project file's folder
// and never above it) holds the effect. Its settings are applied as the
// Godot editor's start-up applies them (CProjectSettings::Apply: coordinate
// frame, axes, distance unit, constants, features, LOD and teleport
// distances) and its root is the pack, the effect named by its path below
// the root. Otherwise the effect's folder is the pack, and the process keeps
// the default settings. A project file found on the way that cannot be read
// or is no project file fails the open: a pack whose settings are lost
// would bake and play under others; so does the effect's own project when
// it loads with a value its reader could not read (a frame or unit it does
// not know: the text reader keeps the object, that field at its default) or
// with a link to an object the file does not hold (a section whose class is
// misspelt, which the reader drops: a default section takes its place),
// said with the file and the value (the reader's error for such a link
// names the section's field). The reader's other warnings
// (an unknown field) are said and the open goes on. A project whose root is absolute,
// leads above its folder, does not exist or does not hold the effect is
// passed over, with a warning ("qw_host: warning: the project ... is passed
// over: its root ..."), and nothing else of it is said: its settings reach
// nothing.
#pragma once

#include "ge_coordinate_frame.h"
#include "kr_containers_array.h"
#include "kr_file.h"
#include "kr_string.h"
#include "kr_units.h"

#include <cstdio>

namespace Flarewisp
{
	class CMessageStream;
	class CResourceManager;
	namespace HBO
	{
		class CContext;
	}
}

namespace QwHost
{
	using namespace Flarewisp;

	static constexpr u32	kMaxEffectBytes = 64u << 20;

	// True for a regular file; otherwise false with the reason on `errors`
	// ("cannot read", "is a folder, not `kind`", "is not a regular file").
	bool	CheckRegularFile(const char *path, FILE *errors, const char *kind = "an effect file");
	// The whole regular file, at most kMaxEffectBytes; false with the reason
	// on `errors`.
	bool	ReadEffectFile(const char *path, TArray<u8> &out, FILE *errors, const char *kind = "an effect file");
	// The same read without a word: the file opened without blocking and
	// refused unless the open file is a regular one, appended to `out`;
	// false with the line a message says of it in `outWhy` when given
	// ('cannot read "P": larger than 67108864 bytes', '"P" is not a regular
	// file (a pipe, a device or a socket)').
	bool	ReadRegularFile(const char *path, TArray<u8> &out, CString *outWhy);

	// What a pack's project makes a bake's play run under, applied: its
	// coordinate frame's axes and its distance unit, and the scene
	// parameters a host hands its collection (CProjectSettings::
	// ConfigureCollection): the LOD record's distances and the teleport
	// distance; the defaults without a project. A bake plays only under the
	// frame it was baked for, its distances are rescaled under another unit,
	// and its levels of detail and teleports follow the others.
	struct SPackSettings
	{
		SAxisSystem	m_Axes = CCoordinateFrame::AxisSystemOf(Right_Handed_Y_Up);
		u32			m_DistanceUnit = Units::Distance_Meter;
		// The LOD record's near, min and max distances in metres, as the LOD
		// section fills it (without a project: the runtime's default record).
		float		m_LODNear = 2.0f;
		float		m_LODMin = 5.0f;
		float		m_LODMax = 200.0f;
		float		m_TeleportDistance = __builtin_huge_valf();	// in the pack's unit; infinite for none

		// What a compile under the pack applies besides (a source's, and a
		// bake's that kept its source without compile caches): the value of
		// each of the project's constants, by the name graphs read it by
		// (the Constants section's first valid item of that name), one
		// "Name=value" line each, by name; and whether effects may use
		// spatial layers (the Features section's switch).
		CString		m_Constants;
		bool		m_SpatialLayers = true;

		// The settings a play applies to any bake (not the compile's).
		bool	operator==(const SPackSettings &o) const;
		// "Right handed Z-up (RFU), unit Centimeter", or the custom axes'
		// letters, then the LOD and teleport distances where they differ
		// from `other`'s (", LOD distances 1, 9, 0.5 m, teleport distance 3").
		CString	Describe(const SPackSettings &other) const;

		// Whether a compile under either applies the same constants and
		// spatial-layer switch.
		bool	SameCompile(const SPackSettings &o) const;
		// What a compile under these applies where `other` differs:
		// "constant Strength = 5, no constant Lift, spatial layers off".
		CString	DescribeCompile(const SPackSettings &other) const;
	};

	// "Right handed Z-up (RFU)" for a built-in frame's axes, else
	// "custom axes " and their letters.
	CString	FrameName(const SAxisSystem &axes);

	// Where a file is read from: its pack, and its path in it.
	struct SEffectPack
	{
		CString	m_Folder;		// the pack's absolute path
		CString	m_Name;			// the file's path in the pack
		CString	m_ProjectFile;	// the project file whose root the pack is (absolute), empty without one
		SPackSettings	m_Settings;	// its project's, applied or not
		// Without a project: the nearest project file above it that was
		// passed over, and why ('the project "P" above it is passed over: its
		// root "fx" does not hold it'); empty when none was met.
		CString	m_PassedOver;
	};

	// The fields whose value the reader of an object file's `bytes` could not
	// read, from its `messages`, each as its statement ("DistanceUnits =
	// Furlong"), ", " between them; empty when no error names a field. A link
	// to an object the file does not hold is no such value: the reader says
	// that it left it empty, and reads on.
	CString	UnreadValues(const TArray<u8> &bytes, const CMessageStream &messages);
	// The links the reader's errors say it left empty, each as the UID and
	// where it is written ('$00000102 in field "Owner" of CParticleNodePinIn
	// $00000121'), ", " between them; empty when none is said as an error.
	CString	LostLinks(const CMessageStream &messages);

	// 'the project "P", root "F"' for a pack that is a project's root, or
	// 'no project: its pack is its folder "F"', with the project passed over
	// when one was ('; the project "P" above it is passed over: its root
	// "fx" does not hold it').
	CString	DescribePack(const CString &folder, const CString &projectFile, const CString &passedOver = CString());

	class CEffectFolder : public CNonCopyable
	{
	public:
		~CEffectFolder();

		// The pack Open would choose for a file at `path` (which need not
		// exist yet: a bake's output), nothing applied; false with the reason
		// on `errors` when a project file on the way cannot be read or the
		// path does not resolve. A project's root that does not exist yet
		// but would hold the path (a bake's output folders are made with it)
		// is its root. Projects passed over are said on `warnings` (null:
		// not said).
		static bool	FindPack(const char *path, SEffectPack &out, FILE *errors, FILE *warnings);

		// Finds the pack of `path`, applies its project, mounts it (closing
		// what was open); false with the reason on `errors`, where the
		// projects passed over are said too.
		bool	Open(const char *path, FILE *errors);
		// Unmounts the pack, drops its context and, when a project was
		// applied, gives the process its default settings back
		// (CProjectSettings::ResetGlobals); of a folder opened beside
		// another, only its context is dropped.
		void	Close();
		// A context of its own over the pack `other` has open, with its
		// name, folder, project and settings, nothing mounted or applied
		// again: a file loaded as that pack's effect a second time, beside
		// what `other`'s context holds (a bake of it, loaded as its play
		// loads it). `other` stays open while this is. False when the
		// context cannot be made (said on `errors`).
		bool	OpenBeside(const CEffectFolder &other, FILE *errors);

		CString				m_Name;			// the effect's path in the pack
		CString				m_Folder;		// the pack's absolute path
		CString				m_ProjectFile;	// the project file applied (absolute), empty without one
		SPackSettings		m_Settings;		// the settings applied
		PFilePack			m_Pack;
		CResourceManager	*m_Manager = nullptr;	// not owned
		HBO::CContext		*m_Context = nullptr;

	private:
		bool	m_Beside = false;	// OpenBeside: nothing of the pack is this one's

		// The pack of the file at `full` (absolute, resolved), its project
		// applied when `apply` says so.
		static bool	_FindPack(const CString &full, bool apply, SEffectPack &out, FILE *errors, FILE *warnings);
	};
}
