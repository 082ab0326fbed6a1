// What one deliverable starts: compiled into each with the definitions of its
// kind (src/CMakeLists.txt): QW_IMAGE_CODEC_<NAME> for every codec it links,
// QW_EXPORT_TEMPLATE in the export template, which has no baker.
#include "internal/qw_startup.h"

#include "kr_kernel.h"
#include "cbvm_backend.h"

#if QW_IMAGE_CODEC_QWIM
#include "qwim_codec.h"
#endif
#if QW_IMAGE_CODEC_DDS
#include "dds_codec.h"
#endif
#if QW_IMAGE_CODEC_PNG
#include "png_codec.h"
#endif
#if QW_IMAGE_CODEC_TGA
#include "tga_codec.h"
#endif
#if QW_IMAGE_CODEC_JPG
#include "jpg_codec.h"
#endif
#if QW_IMAGE_CODEC_PVR
#include "pvr_codec.h"
#endif
#if QW_IMAGE_CODEC_PKM
#include "pkm_codec.h"
#endif
#if QW_IMAGE_CODEC_HDR
#include "hdr_codec.h"
#endif
#if QW_IMAGE_CODEC_TIFF
#include "tiff_codec.h"
#endif
#if QW_IMAGE_CODEC_EXR
#include "exr_codec.h"
#endif
#if !QW_EXPORT_TEMPLATE
#include "RivudIrede_Classes.h"
#include "internal/editor/qw_baker.h"
#endif

using namespace Flarewisp;

namespace
{
	// The wrapper's return converts to the IPluginModule pointer that SPlugin's fields ask for,
	// which the bare address of a function with another return type would not do.
	IPluginModule	*_StartCPUVM() { return CCompilerBackendCPU_VM::GetOrCreate(); }
	// Shutdown looks the module up through this one; GetOrCreate there could build a module only
	// to unload it.
	IPluginModule	*_CPUVM() { return CCompilerBackendCPU_VM::Instance(); }

// The argument is the plug-in's own name, which may differ from the build definition's:
// QW_IMAGE_CODEC_JPG goes with jpeg, giving "Plugins/image_codec_jpeg" and
// StartupPlugin_image_codec_jpeg.
#define QW_CODEC_PLUGIN(name)	{ "Plugins/image_codec_" #name, &StartupPlugin_image_codec_##name, &GetPlugin_image_codec_##name, &ShutdownPlugin_image_codec_##name }

	// Registration order, also the shutdown's. Editor builds read TIFF
	// sources (the baker's texture oven takes "tif" and "tiff"); only the
	// macOS editor ships EXR.
	const QWStartup::SPlugin	kPlugins[] =
	{
		{ CCompilerBackendCPU_VM::kPluginPath, &_StartCPUVM, &_CPUVM, &CCompilerBackendCPU_VM::Destroy },
#if QW_IMAGE_CODEC_QWIM
		QW_CODEC_PLUGIN(qwim),
#endif
#if QW_IMAGE_CODEC_DDS
		QW_CODEC_PLUGIN(dds),
#endif
#if QW_IMAGE_CODEC_PNG
		QW_CODEC_PLUGIN(png),
#endif
#if QW_IMAGE_CODEC_TGA
		QW_CODEC_PLUGIN(tga),
#endif
#if QW_IMAGE_CODEC_JPG
		QW_CODEC_PLUGIN(jpeg),
#endif
#if QW_IMAGE_CODEC_PVR
		QW_CODEC_PLUGIN(pvr),
#endif
#if QW_IMAGE_CODEC_PKM
		QW_CODEC_PLUGIN(pkm),
#endif
#if QW_IMAGE_CODEC_HDR
		QW_CODEC_PLUGIN(hdr),
#endif
#if QW_IMAGE_CODEC_TIFF
		QW_CODEC_PLUGIN(tiff),
#endif
#if QW_IMAGE_CODEC_EXR
		QW_CODEC_PLUGIN(exr),
#endif
	};

#undef QW_CODEC_PLUGIN

	// In the export template the baker fields keep their null, zero and false defaults, and
	// Startup and Shutdown test the two class functions before calling them. m_Errors stays null
	// in both kinds, which selects stderr.
	QWStartup::SSteps	_MakeSteps()
	{
		QWStartup::SSteps	steps;
		steps.m_Libraries = QWStartup::RuntimeLibraries();
		steps.m_Plugins = TMemoryView<const QWStartup::SPlugin>(kPlugins);
#if !QW_EXPORT_TEMPLATE
		steps.m_RegisterBakerClasses = &RegisterBakerClasses;
		steps.m_UnregisterBakerClasses = &UnregisterBakerClasses;
		steps.m_ReadsProjectFile = true;
		steps.m_HasBaker = true;
		steps.m_BakerSize = sizeof(QWBaker);
		// The alignment is at least 16: a baker aligned to 8 asks for 16, one aligned to 32 keeps
		// 32.
		steps.m_BakerAlignment = alignof(QWBaker) < 16 ? 16 : u32(alignof(QWBaker));
		steps.m_ConstructBaker = &ConstructBaker;
		steps.m_DestructBaker = &DestructBaker;
#endif
		return steps;
	}
}

const QWStartup::SSteps	&QWStartup::DeliverableSteps()
{
	// Built on the first call and not at load, when the library table in the other source file
	// might not be initialised yet.
	static const SSteps	steps = _MakeSteps();
	return steps;
}

bool	flarewisp_startup()
{
	// BuildVersion is the runtime's own word, which Startup compares with the headers' numbers.
	return QWStartup::Startup(QWStartup::DeliverableSteps(), Kernel::BuildVersion().m_Version);
}

void	flarewisp_shutdown()
{
	QWStartup::Shutdown(QWStartup::DeliverableSteps());
}
