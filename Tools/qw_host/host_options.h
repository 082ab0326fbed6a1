// The host's command line.
//
//   qw_host [--logfile]
//   qw_host --play EFFECT --out DIR [--frames N] [--dt S] [--size WxH]
//           [--camera x,y,z] [--look-at x,y,z] [--fov DEG] [--workers N] [--stats] [--logfile]
//   qw_host --bake SOURCE.qwfx --out FILE.qwb [--keep-source] [--logfile]
//   qw_host -h | --help
//
// Without --play or --bake the host boots every library and shuts down.
// With --play it plays the effect (a source, compiled first, or a baked
// effect as it is) for N frames of S seconds and writes frame k (from 1) as
// DIR/frame_%04d.png of k - 1. With --bake it bakes the source as the
// editor does into FILE (--keep-source: keeping the source in the bake);
// either runs under the effect's source pack when it has one
// (host_effect_file.h). Options come in any order, each at most once; the
// play options need --play, and --play and --bake exclude each other. -h or
// --help anywhere prints the usage on the standard output and nothing else
// runs.
#pragma once

#include "mt_vector.h"

#include <cstdio>

namespace QwHost
{
	using namespace Flarewisp;

	struct SPlayOptions
	{
		static constexpr u32	kMaxFrames = 1000000;
		static constexpr u32	kMaxSide = 4096;
		static constexpr u32	kMaxWorkers = 256;

		const char	*m_EffectPath = nullptr;	// points into argv
		const char	*m_OutFolder = nullptr;		// points into argv
		u32			m_Frames = 60;				// 1 to kMaxFrames
		float		m_Dt = 1.0f / 60.0f;		// seconds, finite, > 0
		u32			m_Width = 256;				// 1 to kMaxSide
		u32			m_Height = 256;
		CFloat3		m_Camera = CFloat3(0.0f, 0.0f, 10.0f);
		CFloat3		m_LookAt = CFloat3(0.0f);	// away from m_Camera
		float		m_FovDegrees = 60.0f;		// vertical, within (0, 180)
		u32			m_Workers = 0;				// 0: the kernel's default count; else 1 to kMaxWorkers
		bool		m_Stats = false;
	};

	struct SBakeOptions
	{
		const char	*m_SourcePath = nullptr;	// points into argv
		const char	*m_OutPath = nullptr;		// points into argv
		bool		m_KeepSource = false;		// KeepSource in place of the editor's NoSource
		// The editor build version whose tags the bake compiles with
		// ("Editor", "AllDesktop", "AllMobile": EditorBake::PlatformTags);
		// null: the editor's own, "Editor". Not on the command line.
		const char	*m_BuildVersion = nullptr;
	};

	struct SHostOptions
	{
		bool			m_Help = false;			// nothing else is set then
		bool			m_LogFile = false;
		bool			m_Play = false;
		bool			m_Bake = false;
		SPlayOptions	m_PlayOptions;
		SBakeOptions	m_BakeOptions;
	};

	// The usage lines, each ending in a new line, with `program` as the name,
	// then each option with what it sets and its default (SPlayOptions').
	void	PrintUsage(const char *program, FILE *out);

	// False on a usage error: an unknown, repeated or incomplete option (one
	// whose value is missing, or is another option), a value out of range,
	// play options without --play, --play or --bake without --out, or both.
	// The reason ("qw_host: error: ...") and the usage lines are then printed
	// on `errors`, and the caller exits with 2.
	bool	ParseCommandLine(int argc, const char * const *argv, SHostOptions &out, FILE *errors);

	// DIR/frame_%04d.png of frame - 1 (frame counts from 1) into `path`; false
	// when it does not fit.
	bool	FramePath(const char *outFolder, u32 frame, char *path, u32 pathSize);
}
