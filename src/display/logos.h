// The logo screens: start-up, bank and brand. The pictures are JPEG files in
// the working directory; a missing file leaves an empty picture area.
#ifndef PAYTERM_DISPLAY_LOGOS_H
#define PAYTERM_DISPLAY_LOGOS_H

// Picture files and their drawn sizes.
#define LOGO_STARTUP_EN_FILE "orvex_en.jpg" // 128 x 48, English display
#define LOGO_STARTUP_FILE "orvex1.jpg"      // 128 x 48, other languages
#define LOGO_IDLE_FILE "orvex.jpg"          // 127 x 64
#define LOGO_BANK_FILE "zelmar.jpg"         // 128 x 64
#define LOGO_BRAND_FILE "vomb.jpg"          // 128 x 64

// Start-up screen: the start-up logo of the display language and "Please
// wait" (catalogue entry 95) centred on row 7.
void Display_logo_munrik(void);

// The bank logo screen.
void Display_logo_zelmar(void);

// The brand logo screen.
void Display_logo(void);

#endif
