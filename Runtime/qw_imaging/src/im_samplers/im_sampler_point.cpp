// CImageSampler: set-up, kernel dispatch and the batch entries with their
// slow paths.
#include "im_sampler_texels.h"
#include "im_sampler_slow.h"
#include "im_imaging.h"

#include "kr_assert.h"
#include "kr_log.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"

#include <bit>

// Builds the site text at compile time: QW_SAMPLER_SITE(642) starts with "[l.642] @". The number
// is a plain argument and does not move with the source.
#define QW_SAMPLER_SITE(line)	"[l." #line "] @ ../../Runtime/qw_imaging/src/im_samplers/im_sampler_point"
#define QW_SAMPLER_SCOPE(name)	QW_PROFILE_SCOPE_COLOR(name, 0.2f, 0.8f, 0.6f, 1.0f, 0)

namespace Flarewisp
{
	using namespace ImSampler;

	namespace
	{
		// Sampling kernels pack the row above a column of up to 16 bits: at most
		// 32768 rows, and at least two texels on each axis.
		constexpr u32	kMaxKernelRows = 32768;

		// The six sites and six messages are paired by index, so an entry added or moved in one
		// list must be matched in the other.
		const SSlowSites	kSamplePointSites = {
			{ QW_SAMPLER_SITE(642), QW_SAMPLER_SITE(643), QW_SAMPLER_SITE(644), QW_SAMPLER_SITE(645), QW_SAMPLER_SITE(646), QW_SAMPLER_SITE(647) },
			{ "Image sampler (point): texcoords are not contiguous",
			  "Image sampler (point): output samples are not contiguous",
			  "Image sampler (point): input texcoords are not 16-bytes aligned",
			  "Image sampler (point): output samples are not 16-bytes aligned",
			  "Image sampler (point): source image too large: size.x must be smaller than 2^16",
			  "Image sampler (point): source image size is not a power of two" } };
		// Separate sites for the scalar overload, with the message pointers shared. The table
		// above must be defined first for them to be filled in.
		const SSlowSites	kSamplePointLumSites = {
			{ QW_SAMPLER_SITE(703), QW_SAMPLER_SITE(704), QW_SAMPLER_SITE(705), QW_SAMPLER_SITE(706), QW_SAMPLER_SITE(707), QW_SAMPLER_SITE(708) },
			{ kSamplePointSites.m_Messages[0], kSamplePointSites.m_Messages[1], kSamplePointSites.m_Messages[2],
			  kSamplePointSites.m_Messages[3], kSamplePointSites.m_Messages[4], kSamplePointSites.m_Messages[5] } };
		const SSlowSites	kSampleChannelSites = {
			{ QW_SAMPLER_SITE(758), QW_SAMPLER_SITE(759), QW_SAMPLER_SITE(760), QW_SAMPLER_SITE(761), QW_SAMPLER_SITE(762), QW_SAMPLER_SITE(763) },
			{ "Image sampler (point channel): texcoords are not contiguous",
			  "Image sampler (point channel): output samples are not contiguous",
			  "Image sampler (point channel): input texcoords are not 16-bytes aligned",
			  "Image sampler (point channel): output samples are not 16-bytes aligned",
			  "Image sampler (point channel): source image too large: size.x must be smaller than 2^16",
			  "Image sampler (point channel): source image size is not a power of two" } };
	}

	//----------------------------------------------------------------------------
	// SImageData

	void	CImageSampler::SImageData::_Place()
	{
		// Adding 15 and clearing the low four bits rounds up to the next multiple of 16: 0x1008
		// becomes 0x1010, and 0x1010 stays. The room therefore needs slack beyond the two vectors.
		// m_Vectors points into this object's own room, so an object at another address needs its
		// own placing.
		const uintptr_t	room = reinterpret_cast<uintptr_t>(m_VectorRoom);
		m_Vectors = reinterpret_cast<CFloat4*>((room + 15) & ~uintptr_t(15));
		m_Vectors[0] = CFloat4(0.0f);
		m_Vectors[1] = CFloat4(0.0f);
	}

	void	CImageSampler::SImageData::Reset()
	{
		// Lets go of the buffer reference and the texel pointer together, so no pointer outlives
		// the memory it came from. _Place must have run before, because the vectors are written
		// through m_Vectors.
		m_Buffer = nullptr;
		m_Texels = nullptr;
		m_WidthLog2 = 0;
		m_Size = CUint2(0u, 0u);
		m_Format = CImage::Format_Invalid;
		m_Vectors[0] = CFloat4(0.0f);
		m_Vectors[1] = CFloat4(0.0f);
	}

	void	CImageSampler::SImageData::Setup(const u8 *texels, const CUint2 &size, u32 format)
	{
		// Raw texels have no owner here: the caller must keep them alive while the sampler uses
		// them. SetupFromSurface puts its buffer back after this call.
		m_Buffer = nullptr;
		m_Texels = texels;
		m_Size = size;
		m_Format = format;
		const float	w = float(s32(size.x())), h = float(s32(size.y()));
		// Width and height are repeated so that one register serves two texture coordinates at
		// once.
		m_Vectors[0] = CFloat4(w, h, w, h);
		// Half a texel in texture coordinates: a width of 4 gives 0.5 / 4 = 0.125. A zero size
		// would divide by zero, which SetupFromRaw rules out beforehand.
		m_Vectors[1] = CFloat4(0.5f / w, 0.5f / h, 0.5f / w, 0.5f / h);
		// The exponent for a power of two, else the marker 255: 256 gives 8, 300 gives 255. The
		// marker fails the "at most 16" tests, so such widths stay off the paths that need the
		// exponent.
		m_WidthLog2 = (size.x() != 0 && std::has_single_bit(size.x())) ? u8(std::countr_zero(size.x())) : u8(255);
	}

	//----------------------------------------------------------------------------
	// Set-up and dispatch

	CImageSampler::CImageSampler()
	{
		// Subscribes to feature changes so that kernels can be mapped again. The record is
		// remembered only if the subscription succeeded, so the destructor never removes a
		// delegate that was not added.
		CPU::CCaps	*caps = CPU::MutableCaps();
		if (caps != nullptr && caps->AddFeaturesChangedDelegate(CPU::CCaps::MakeDelegate<CImageSampler, &CImageSampler::_OnCPUCapsChanged>(this)))
			m_ListeningTo = caps;
	}

	// The delegate holds this object's address and must be gone before the object is. The
	// remembered pointer is compared with the current record before it is used, and never followed
	// when they differ.
	CImageSampler::~CImageSampler()
	{
		// The record may be gone when the kernel stopped first.
		if (m_ListeningTo != nullptr && m_ListeningTo == CPU::MutableCaps())
			m_ListeningTo->RemoveFeaturesChangedDelegate(CPU::CCaps::MakeDelegate<CImageSampler, &CImageSampler::_OnCPUCapsChanged>(this));
	}

	void	CImageSampler::_OnCPUCapsChanged(const CPU::CCaps &)
	{
		// Maps the kernels again for the present image. With no kernel set for its format the call
		// returns false and changes nothing, so the result can be dropped.
		SetupPointDispatch();
	}

	void	CImageSampler::_ClearKernels()
	{
		// The two sample pointers also tell SetupPointDispatch whether kernels were mapped before.
		// Clearing them makes the next mapping a first one, which is not logged.
		m_KernelSampleClamp.store(nullptr, std::memory_order_relaxed);
		m_KernelSampleWrap.store(nullptr, std::memory_order_relaxed);
		m_KernelSampleChannelClamp.store(nullptr, std::memory_order_relaxed);
		m_KernelSampleChannelWrap.store(nullptr, std::memory_order_relaxed);
		m_KernelRead.store(nullptr, std::memory_order_relaxed);
		m_KernelReadChannel.store(nullptr, std::memory_order_relaxed);
		m_KernelSetName.store(nullptr, std::memory_order_relaxed);
	}

	bool	CImageSampler::SetupPointDispatch()
	{
		// Taken before the stores below, which would otherwise make each set-up look like a
		// remapping.
		const bool	wasSet = m_KernelSampleWrap.load(std::memory_order_relaxed) != nullptr || m_KernelSampleClamp.load(std::memory_order_relaxed) != nullptr;
		const u32	format = m_Image.m_Format;
		const SKernelSet	*set = GenericKernels(format);
		// Returns before the first store, so the slots stay as they were. In SetupFromRaw they
		// have just been cleared and stay empty.
		if (set == nullptr)
			return false;
		const CPU::CCaps	*caps = CPU::Caps();
		const bool	avx2 = caps != nullptr && caps->HasFeature(CPU::Feature_AVX2_ALU) && caps->HasFeature(CPU::Feature_AVX2_Gather);
		// Fp16RGBA needs F16C on top of both AVX2 features and otherwise keeps the generic set.
		// avx2 implies that caps is not null, so it can be followed here without another test.
		if (avx2 && (format != CImage::Format_Fp16RGBA || caps->HasFeature(CPU::Feature_F16C)))
			set = AVX2Kernels(format);
		// Each store is atomic by itself, but the six are not one unit. The batch entries load
		// their kernel once before the work starts, so a batch never changes kernel midway.
		m_KernelSampleClamp.store(set->m_SampleClamp, std::memory_order_relaxed);
		m_KernelSampleWrap.store(set->m_SampleWrap, std::memory_order_relaxed);
		m_KernelSampleChannelClamp.store(set->m_SampleChannelClamp, std::memory_order_relaxed);
		m_KernelSampleChannelWrap.store(set->m_SampleChannelWrap, std::memory_order_relaxed);
		m_KernelRead.store(set->m_Read, std::memory_order_relaxed);
		m_KernelReadChannel.store(set->m_ReadChannel, std::memory_order_relaxed);
		m_KernelSetName.store(set->m_Name, std::memory_order_relaxed);
		if (wasSet)
			CLog::Log(LogLevel_Info, CImagesInternals::LogClass(), "CPU Dispatch mapped implementation of Image sampler %p to '%s' for point-sampling", static_cast<const void*>(this), set->m_Name);
		return true;
	}

	void	CImageSampler::Reset()
	{
		m_Image.Reset();
		// With the flag down and the kernels null, neither the fast nor the slow point path can
		// start.
		m_PowerOfTwoSize = false;
		_ClearKernels();
	}

	bool	CImageSampler::SetupFromRaw(const void *texels, const CUint2 &size, u32 format)
	{
		// Comes before the argument checks, so a refused call leaves an empty sampler and not the
		// previous image.
		Reset();
		if (texels == nullptr || size.x() == 0 || size.y() == 0)
			return false;
		// Must precede the dispatch, which reads the format from m_Image. If the dispatch then
		// fails, the image keeps the texels but the kernel slots are empty, so point sampling and
		// reading return false.
		m_Image.Setup(static_cast<const u8*>(texels), size, format);
		if (!SetupPointDispatch())
			return false;
		const u32	h = size.y();
		// Accepts widths from 2 to 65536 and heights from 2 to 32768, both powers of two. 256 x
		// 128 passes; 1 x 64 fails with exponent 0, and 300 x 128 fails with the marker 255. Other
		// sizes are still sampled, one texel at a time.
		m_PowerOfTwoSize = m_Image.m_WidthLog2 >= 1 && m_Image.m_WidthLog2 <= 16 && h >= 2 && h <= kMaxKernelRows && std::has_single_bit(h);
		return true;
	}

	bool	CImageSampler::SetupFromSurface(const CImageSurface &surface)
	{
		// A buffer shorter than its surface would be read past its end: refused
		// like a surface without buffer, leaving the earlier set-up in force.
		if (surface.m_RawData == nullptr || surface.m_Size.x() == 0 || surface.m_Size.y() == 0 || surface.m_Size.z() == 0 || !surface.IsConsistent())
			return false;
		// Only x and y go into the set-up, so for a surface with depth the sampler covers the x by
		// y texels at the start of the buffer.
		const PRefCountedMemoryBuffer	buffer = surface.m_RawData;
		if (!SetupFromRaw(buffer->Data(), CUint2(surface.m_Size.x(), surface.m_Size.y()), surface.m_Format))
			return false;
		// Stored last because SetupFromRaw clears m_Buffer. From here on the reference keeps the
		// texels alive as long as this image is in use, even if the surface is destroyed.
		m_Image.m_Buffer = buffer;
		return true;
	}

	//----------------------------------------------------------------------------
	// Queries

	CFloat2	CImageSampler::Dimensions() const
	{
		return CFloat2(float(m_Image.m_Size.x()), float(m_Image.m_Size.y()));
	}

	u64	CImageSampler::MemoryFootprint() const
	{
		// A shared buffer is counted in full by each sampler that holds it; texels passed in raw
		// add nothing.
		return sizeof(CImageSampler) + (m_Image.m_Buffer != nullptr ? u64(m_Image.m_Buffer->DataSize()) : 0);
	}

	//----------------------------------------------------------------------------
	// Sampling

	bool	CImageSampler::Sample(const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<CFloat4> &out, EFilterMode, EAddressMode address) const
	{
		// m_KernelRead stands for the whole set: the six slots are filled together and cleared
		// together. The filter argument has no name because this class point-samples whatever is
		// asked.
		if (m_KernelRead.load(std::memory_order_relaxed) == nullptr)
			return false;
		return SamplePoint(uv, out, address);
	}

	bool	CImageSampler::Sample(const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<float> &out, EFilterMode, EAddressMode address) const
	{
		// A single float per sample has a meaning for luminance only; other formats go through
		// SampleChannel.
		if (m_Image.m_Format != CImage::Format_Fp32Lum)
			return false;
		return SamplePoint(uv, out, address);
	}

	bool	CImageSampler::SampleChannel(const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<float> &out, EChannel channel, EFilterMode, EAddressMode address) const
	{
		if (m_Image.m_Texels == nullptr || m_KernelRead.load(std::memory_order_relaxed) == nullptr)
			return false;
		return SampleChannelPoint(uv, out, channel, address);
	}

	bool	CImageSampler::SamplePoint(const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<CFloat4> &out, EAddressMode address) const
	{
		QW_SAMPLER_SCOPE("SamplePoint");
		// As unsigned, a mode of -1 becomes 4294967295 and fails the same test as one that is too
		// large. After this the mode is clamp or wrap.
		if (m_Image.m_Texels == nullptr || u32(address) > AddressMode_Wrap)
			return false;
		const u32	count = out.Count();
		const FnKernelSample	kernel = (address == AddressMode_Wrap ? m_KernelSampleWrap : m_KernelSampleClamp).load(std::memory_order_relaxed);
		// The fast path needs three things at once: a mapped kernel, a size the kernels can
		// address and arrays that pass FastArrays. If the size or the arrays fall short, the loop
		// below gives the samples instead.
		if (kernel != nullptr && m_PowerOfTwoSize && FastArrays(uv, out))
		{
			kernel(m_Image, uv.Data(), out.Data(), count);
			// The luminance kernel leaves count floats at the start of the output. Each is then
			// widened to (v, v, v, 1), the value the slow loop writes.
			if (m_Image.m_Format == CImage::Format_Fp32Lum)
				ExpandLuminanceSamples(out.Data(), count);
			return true;
		}
		// A missing kernel means the format was never dispatched, so the call fails before the
		// report and leaves the output untouched.
		if (kernel == nullptr)
			return false;
		ReportSlowSample(kSamplePointSites, uv, out, m_Image.m_WidthLog2, m_PowerOfTwoSize);
		const bool	lum = m_Image.m_Format == CImage::Format_Fp32Lum;
		for (u32 i = 0; i < count; ++i)
		{
			if (lum)
			{
				const float	v = _SampleTexelFp32Lum(&uv[i], address);
				out[i] = CFloat4(v, v, v, 1.0f);
			}
			else
				out[i] = _SampleTexel(&uv[i], address);
		}
		return true;
	}

	bool	CImageSampler::SamplePoint(const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<float> &out, EAddressMode address) const
	{
		QW_SAMPLER_SCOPE("SamplePoint");
		if (m_Image.m_Texels == nullptr || u32(address) > AddressMode_Wrap || m_Image.m_Format != CImage::Format_Fp32Lum)
			return false;
		const u32	count = out.Count();
		const FnKernelSample	kernel = (address == AddressMode_Wrap ? m_KernelSampleWrap : m_KernelSampleClamp).load(std::memory_order_relaxed);
		if (kernel == nullptr)
			return false;
		if (m_PowerOfTwoSize && FastArrays(uv, out))
		{
			// The output is already one float per sample, which is just what the luminance kernel
			// writes.
			kernel(m_Image, uv.Data(), out.Data(), count);
			return true;
		}
		ReportSlowSample(kSamplePointLumSites, uv, out, m_Image.m_WidthLog2, m_PowerOfTwoSize);
		for (u32 i = 0; i < count; ++i)
			out[i] = _SampleTexelFp32Lum(&uv[i], address);
		return true;
	}

	bool	CImageSampler::SampleChannelPoint(const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<float> &out, EChannel channel, EAddressMode address) const
	{
		QW_SAMPLER_SCOPE("SampleChannelPoint");
		// channel is checked as well because it is handed on to the kernel and the per-texel
		// function without a further test here.
		if (m_Image.m_Texels == nullptr || u32(address) > AddressMode_Wrap || u32(channel) > Channel_A)
			return false;
		const u32	count = out.Count();
		const FnKernelSampleChannel	kernel = (address == AddressMode_Wrap ? m_KernelSampleChannelWrap : m_KernelSampleChannelClamp).load(std::memory_order_relaxed);
		if (kernel == nullptr)
			return false;
		// Clamp kernels take any height up to the packed row limit; wrap needs a power of two.
		const u32	log2 = m_Image.m_WidthLog2, h = m_Image.m_Size.y();
		// With clamp, 256 x 100 is accepted: exponent 8, and 100 lies between 2 and 32768. With
		// wrap the same image takes the slow loop, as 100 is not a power of two.
		const bool	sizeOk = address == AddressMode_Wrap ? m_PowerOfTwoSize : (log2 >= 1 && log2 <= 16 && h >= 2 && h <= kMaxKernelRows);
		if (sizeOk && FastArrays(uv, out))
		{
			kernel(m_Image, uv.Data(), out.Data(), count, channel);
			return true;
		}
		// Gets sizeOk rather than m_PowerOfTwoSize, so the report judges the size by the same rule
		// as the fast path. A clamped 256 x 100 image that comes here does so because of its
		// arrays.
		ReportSlowSample(kSampleChannelSites, uv, out, log2, sizeOk);
		for (u32 i = 0; i < count; ++i)
			out[i] = _SampleTexelChannel(&uv[i], channel, address);
		return true;
	}

	//----------------------------------------------------------------------------
	// Reading by index: no size condition, no reports.

	bool	CImageSampler::Read(const TStridedMemoryView<const s32> &indices, const TStridedMemoryView<CFloat4> &out) const
	{
		QW_SAMPLER_SCOPE("Read");
		const FnKernelRead	kernel = m_KernelRead.load(std::memory_order_relaxed);
		if (m_Image.m_Texels == nullptr || kernel == nullptr)
			return false;
		const u32	count = out.Count();
		const bool	lum = m_Image.m_Format == CImage::Format_Fp32Lum;
		// An index needs no coordinate arithmetic, so only the arrays decide between the kernel
		// and the loop, and an odd image size does not slow reading down.
		if (FastArrays(indices, out))
		{
			kernel(m_Image, indices.Data(), out.Data(), count);
			// Same packed layout as in sampling: the kernel's floats are spread into vectors after
			// the whole batch is read.
			if (lum)
				ExpandLuminanceSamples(out.Data(), count);
			return true;
		}
		for (u32 i = 0; i < count; ++i)
		{
			if (lum)
			{
				// The index changes from signed to unsigned, so -1 arrives as 4294967295.
				const float	v = _ReadTexelFp32Lum(u32(indices[i]));
				out[i] = CFloat4(v, v, v, 1.0f);
			}
			else
				out[i] = _ReadTexel(u32(indices[i]));
		}
		return true;
	}

	bool	CImageSampler::Read(const TStridedMemoryView<const s32> &indices, const TStridedMemoryView<float> &out) const
	{
		QW_SAMPLER_SCOPE("Read");
		const FnKernelRead	kernel = m_KernelRead.load(std::memory_order_relaxed);
		// Unlike the vector overload this one insists on luminance, because the kernel of another
		// format would write more than one float per index.
		if (m_Image.m_Texels == nullptr || kernel == nullptr || m_Image.m_Format != CImage::Format_Fp32Lum)
			return false;
		const u32	count = out.Count();
		if (FastArrays(indices, out))
			kernel(m_Image, indices.Data(), out.Data(), count);
		else
		{
			for (u32 i = 0; i < count; ++i)
				out[i] = _ReadTexelFp32Lum(u32(indices[i]));
		}
		return true;
	}

	bool	CImageSampler::ReadChannel(const TStridedMemoryView<const s32> &indices, const TStridedMemoryView<float> &out, EChannel channel) const
	{
		QW_SAMPLER_SCOPE("ReadChannel");
		const FnKernelReadChannel	kernel = m_KernelReadChannel.load(std::memory_order_relaxed);
		// Tests the channel kernel itself, the one called below. The upper bound on channel also
		// catches negative values through the cast.
		if (m_Image.m_Texels == nullptr || kernel == nullptr || u32(channel) > Channel_A)
			return false;
		const u32	count = out.Count();
		// Both branches give one float per index. The loop also serves strided views, which the
		// kernel cannot take because it gets bare pointers and a count.
		if (FastArrays(indices, out))
			kernel(m_Image, indices.Data(), out.Data(), count, channel);
		else
		{
			for (u32 i = 0; i < count; ++i)
				out[i] = _ReadTexelChannel(u32(indices[i]), channel);
		}
		return true;
	}

	bool	CImageSampler::ReadChannel_2x2(const TStridedMemoryView<const s32> &, const TStridedMemoryView<CFloat4> &, EChannel) const
	{
		QW_SAMPLER_SCOPE("ReadChannel_2x2");
		if (m_Image.m_Texels != nullptr && m_KernelRead.load(std::memory_order_relaxed) != nullptr)
			QW_ASSERT_MESSAGE(false, "<Not implemented>");
		return false;
	}
}
