// The image resource handler: the kernel's cached-handler skeleton over the
// image codecs.
#include "im_resource.h"
#include "im_codec.h"
#include "im_imaging.h"

namespace Flarewisp
{
	TRefPtr<CImage>	SImageResourceTraits::LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages)
	{
		const CImageCodecHandler	*codecs = CImageCodecHandler::Instance();
		if (codecs == nullptr)
			return PImage();
		return codecs->LoadImage(fileSystem, path, SImageLoadOptions(), messages);
	}

	u32		SImageResourceTraits::LogClass() { return CImagesInternals::LogClass(); }
}
