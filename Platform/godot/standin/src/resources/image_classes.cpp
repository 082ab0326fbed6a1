// Registration of Image and the texture classes.
#include "../classdb/registration.hpp"
#include "standin/images.hpp"
#include "standin/native_bind.hpp"

namespace standin
{
	namespace api = godot::api;

	// Registers the image and texture classes with ClassDB and ties the listed methods to their
	// native members. Each bind goes to the class record that c holds at that moment, so a method
	// has to stay below the registration of its own class.
	void	register_image_classes()
	{
		ClassInfo	*c = ClassDB::register_native_class<Image>();
		bind_method<api::Image::get_width, &Image::get_width>(c);
		bind_method<api::Image::get_height, &Image::get_height>(c);
		bind_method<api::Image::get_format, &Image::get_format>(c);
		bind_method<api::Image::get_data, &Image::get_data>(c);
		bind_method<api::Image::get_data_size, &Image::get_data_size>(c);
		bind_method<api::Image::has_mipmaps, &Image::has_mipmaps>(c);
		bind_method<api::Image::is_empty, &Image::is_empty>(c);
		bind_method<api::Image::convert, &Image::convert>(c, { "format" });

		// The returned record is dropped because nothing is bound on Texture, so c still refers to
		// Image until the next assignment.
		ClassDB::register_native_class<Texture>(false);
		c = ClassDB::register_native_class<Texture2D>(false);
		bind_method<api::Texture2D::get_image, &Texture2D::get_image>(c);
		ClassDB::register_native_class<ImageTexture>();
		ClassDB::register_native_class<AtlasTexture>();
		ClassDB::register_native_class<NoiseTexture2D>();
		c = ClassDB::register_native_class<Texture2DRD>();
		bind_method<api::Texture2DRD::set_texture_rd_rid, &Texture2DRD::set_texture_rd_rid>(c, { "texture_rd_rid" });
		bind_method<api::Texture2DRD::get_texture_rd_rid, &Texture2DRD::get_texture_rd_rid>(c);
	}
}
