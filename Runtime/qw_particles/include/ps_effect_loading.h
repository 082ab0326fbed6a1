// How strictly an effect file is checked when it is loaded
// (CParticleEffect::Load, CParticleEffect::LoadFromBaseObjectFile).
//
// - m_AllowUnbaked: accept files the baker did not write (generator tag other
//   than "BAKE") and layer graphs without compile caches;
// - version tolerance, each flag counting only when every flag after it is
//   set: m_AllowOtherBuild compares major, minor and patch;
//   with m_AllowOtherPatch too, only major and minor; with all three, any
//   version;
// - m_IgnoreCoordinateSystem: skip the check of the compile cache's axes
//   against the process-wide coordinate frame;
// - m_LoadConnectionMap: rebuild the event connection map after the load;
// - m_Reload: a load from memory reads the bytes even when a file is
//   registered under the path, and replaces that file (its objects unlinked)
//   once they are read; without it the registered file comes back unread;
// - m_ExpectedEncoding: 0 text or binary, 2 binary only, other values text
//   only;
// - m_Refusal: when given, told why a file that was read is refused (for a
//   host that tells its user how to mend it);
// - m_Messages: when given, the reader's messages on the file it reads (a
//   value it cannot read, which leaves its field at the default, is an
//   error there), else the log's.
// A record whose first four flags are set and whose encoding is 0 is fully
// permissive: the header checks are skipped.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	class CMessageStream;

	// A refusal a re-bake mends: the file's compile cache was baked for
	// other axes (CCoordinateFrame's EAxis ids) than the process-wide frame's.
	struct SEffectLoadRefusal
	{
		bool	m_OtherCoordinateSystem = false;
		u32		m_CurrentAxes[3] = { 0, 0, 0 };
		u32		m_EffectAxes[3] = { 0, 0, 0 };
	};

	struct SEffectLoadCtl
	{
		bool	m_AllowUnbaked = false;
		bool	m_AllowOtherVersion = false;
		bool	m_AllowOtherPatch = false;
		bool	m_AllowOtherBuild = false;
		bool	m_IgnoreCoordinateSystem = false;
		bool	m_LoadConnectionMap = false;
		bool	m_Reload = false;
		s32		m_ExpectedEncoding = 0;
		SEffectLoadRefusal	*m_Refusal = nullptr;
		CMessageStream		*m_Messages = nullptr;

		static constexpr s32	kEncoding_Any = 0;
		static constexpr s32	kEncoding_Binary = 2;
		static constexpr s32	kEncoding_Text = 1;

		bool	FullyPermissive() const { return m_AllowUnbaked && m_AllowOtherVersion && m_AllowOtherPatch && m_AllowOtherBuild && m_ExpectedEncoding == 0; }
		// The first four flags set and any encoding, the other fields kept.
		void	MakePermissive() { m_AllowUnbaked = m_AllowOtherVersion = m_AllowOtherPatch = m_AllowOtherBuild = true; m_ExpectedEncoding = 0; }

		// The host's effect resource: binary, baked, other patch and build
		// numbers, coordinate system checked, connection map loaded.
		static SEffectLoadCtl	Runtime()
		{
			SEffectLoadCtl	ctl;
			ctl.m_AllowOtherPatch = true;
			ctl.m_AllowOtherBuild = true;
			ctl.m_LoadConnectionMap = true;
			ctl.m_ExpectedEncoding = kEncoding_Binary;
			return ctl;
		}
	};
}
