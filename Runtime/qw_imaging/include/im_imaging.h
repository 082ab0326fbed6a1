// QW-Imaging: the imaging library's boot and its shared lookup tables.
//
// The library boots after QW-EngineUtils. Its one module, CImagesInternals
// (log class "Imaging"), builds the six 256-entry lookup tables the
// converters and block codecs share, creates the "im_codec" plug-in handler
// (CImageCodecHandler) and registers the image resource handler
// (CResourceHandlerImage) with the resource manager for CImage. Shutdown
// undoes this in reverse; the library can be booted again afterwards.
//
// Startup first checks the library's static build configuration against the
// kernel's; a mismatch starts nothing.
#pragma once

#include "kr_boot.h"
#include "kr_types.h"

namespace Flarewisp
{
	class CImageCodecHandler;
	class CResourceHandlerImage;

	// Library tag: its configuration record is empty.
	class CQWImagingBase
	{
	public:
		struct Config
		{
		};
	};

	typedef TBaseBootableModule<CQWImagingBase>	CImagingModule;

	class CQWImaging
	{
	public:
		static bool		Startup(const CQWImagingBase::Config &config);
		static bool		Shutdown();		// always true
		static bool		IsStarted();
	};

	class CImagesInternals : public TBaseBootableModule<CQWImagingBase>
	{
	public:
		bool	Startup(const Config &config) override;
		void	Shutdown() override;

		static CImagesInternals	&Instance();
		bool	IsStarted() const { return m_Started; }

		// The "Imaging" log class; kInvalidIndex outside Startup..Shutdown.
		static u32		LogClass();
		// Null outside Startup..Shutdown.
		static CResourceHandlerImage	*ResourceHandler();

		// Built at start-up from their formulas (single precision, products
		// truncated toward zero); constant afterwards.
		static u8	s_SRGBToLinear8[256];	// sRGB decode
		static u8	s_LinearToSRGB8[256];	// sRGB encode
		static u8	s_Expand4To8[256];		// (i & 15) * 17
		static u8	s_Expand5To8[256];		// bit replication of i & 31
		static u8	s_Expand6To8[256];		// bit replication of i & 63
		static u8	s_UnitZ8[256];			// 128 + trunc(127 * sqrt(1 - i / 255))

		static void	BuildTables();

	private:
		bool	m_Started = false;
	};
}
